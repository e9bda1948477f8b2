/*
 * Builds two Windows resource blocks as little-endian bytes. One is a version block: a tree of
 * nodes holding a fixed binary part, a string table and a translation. The other is an icon-group
 * directory whose entries give each image's size, byte count and id. node writes each header only
 * after its body is built, so the length covers the key, the value and all children; each child is
 * built first and then copied whole into its parent.
 */
#include "ResourceBlocks.h"

#include <sstream>

namespace skin {
namespace {

void put16(Bytes& out, std::uint32_t value) {
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Pads to a multiple of 4 of the buffer's own size; each node starts at 0 in its own buffer and is
// inserted at a 4-aligned offset, so the alignment still holds in the final block.
void pad4(Bytes& out) {
    while (out.size() % 4) out.push_back(0);
}

void putText(Bytes& out, const std::string& text) {
    // Each char becomes one 16-bit unit, followed by a 16-bit terminator.
    for (char c : text) put16(out, static_cast<unsigned char>(c));
    put16(out, 0);
}

// One node: length, value length, type (1 text), key, the value and the children, each on a
// 4-byte boundary; the length covers all of it.
Bytes node(const std::string& key, const Bytes& value, std::uint32_t valueLength, bool text,
           const std::vector<Bytes>& children) {
    // Six header bytes, filled in once the size is known; byte 5 stays 0.
    Bytes out(6, 0);
    putText(out, key);
    pad4(out);
    out.insert(out.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        pad4(out);
        out.insert(out.end(), child.begin(), child.end());
    }
    out[0] = out.size() & 0xFF;
    out[1] = (out.size() >> 8) & 0xFF;
    out[2] = valueLength & 0xFF;
    out[3] = (valueLength >> 8) & 0xFF;
    out[4] = text ? 1 : 0;
    return out;
}

Bytes textNode(const std::string& key, const std::string& value) {
    Bytes text;
    putText(text, value);
    // The value length counts 16-bit characters including the terminator: "1.2.3" gives 6.
    return node(key, text, static_cast<std::uint32_t>(value.size() + 1), true, {});
}

}  // namespace

Bytes makeVersionBlock(const std::string& version, const std::vector<std::pair<std::string, std::string>>& strings) {
    std::uint32_t parts[4] = {};
    std::istringstream in(version);
    std::string part;
    // Takes up to four dot-separated numbers and leaves missing ones 0: "1.2.3" gives 1, 2, 3, 0,
    // stored below as 0x00010002 and 0x00030000. A part that is not a number makes std::stoul
    // throw.
    for (int i = 0; i < 4 && std::getline(in, part, '.'); ++i) parts[i] = static_cast<std::uint32_t>(std::stoul(part));
    Bytes fixed;
    put32(fixed, 0xFEEF04BD);  // signature
    put32(fixed, 0x00010000);  // structure version
    for (int twice = 0; twice < 2; ++twice) {  // file, then product version
        put32(fixed, (parts[0] << 16) | parts[1]);
        put32(fixed, (parts[2] << 16) | parts[3]);
    }
    put32(fixed, 0x3F);        // flags mask
    put32(fixed, 0);           // flags
    put32(fixed, 0x00040004);  // NT, 32-bit Windows
    put32(fixed, 1);           // an application
    put32(fixed, 0);           // subtype
    put32(fixed, 0);           // date
    put32(fixed, 0);

    std::vector<Bytes> texts;
    for (const auto& entry : strings) texts.push_back(textNode(entry.first, entry.second));
    const Bytes table = node("000004b0", {}, 0, true, texts);
    const Bytes stringInfo = node("StringFileInfo", {}, 0, true, {table});
    Bytes translation;
    put16(translation, 0x0000);
    put16(translation, 0x04B0);
    const Bytes var = node("Translation", translation, 4, false, {});
    const Bytes varInfo = node("VarFileInfo", {}, 0, true, {var});
    return node("VS_VERSION_INFO", fixed, static_cast<std::uint32_t>(fixed.size()), false, {stringInfo, varInfo});
}

Bytes makeIconGroup(const std::vector<tIconEntry>& icons) {
    Bytes out;
    put16(out, 0);  // reserved
    put16(out, 1);  // icons
    // The number of entries; each entry below takes 14 bytes.
    put16(out, static_cast<std::uint32_t>(icons.size()));
    for (const tIconEntry& icon : icons) {
        out.push_back(icon.size >= 256 ? 0 : icon.size);  // width; 0 stands for 256
        out.push_back(icon.size >= 256 ? 0 : icon.size);  // height
        out.push_back(0);                                  // colours: true colour
        out.push_back(0);
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        // The image's size in bytes, followed by its id.
        put32(out, icon.bytes);
        put16(out, icon.id);
    }
    return out;
}

}  // namespace skin
