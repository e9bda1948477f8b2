#include "platform/HostWire.h"

#include <cstring>

namespace platform::wire {
namespace {

class Writer {
public:
    void u16(std::uint16_t v) { bytes(&v, 2); }
    void u32(std::uint32_t v) { bytes(&v, 4); }
    void u64(std::uint64_t v) { bytes(&v, 8); }
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void blob(const std::vector<std::uint8_t>& v) {
        u32(static_cast<std::uint32_t>(v.size()));
        bytes(v.data(), v.size());
    }
    void name(const std::u16string& text) {
        u32(static_cast<std::uint32_t>(text.size()));
        for (char16_t c : text) u16(static_cast<std::uint16_t>(c));
    }
    void interface(const DeviceInterfaceInfo& info) {
        bytes(&info.classGuid, sizeof(Guid));
        u32(static_cast<std::uint32_t>(info.path.size()));
        for (char16_t c : info.path) u16(static_cast<std::uint16_t>(c));
    }
    void trayEntries(const std::vector<TrayEntry>& icons) {
        u32(static_cast<std::uint32_t>(icons.size()));
        for (const auto& e : icons) {
            u64(e.hwnd);
            u32(e.id);
            u32(e.flags);
            u32(e.callbackMessage);
            u64(e.icon);
            u32(e.version);
            name(e.tip);
        }
    }
    std::vector<std::uint8_t> out;
};

// Every read is checked against what remains of the payload.
class Cursor {
public:
    Cursor(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool u16(std::uint16_t& v) { return bytes(&v, 2); }
    bool u32(std::uint32_t& v) { return bytes(&v, 4); }
    bool u64(std::uint64_t& v) { return bytes(&v, 8); }
    bool bytes(void* out, std::size_t n) {
        if (n > n_) return false;
        std::memcpy(out, p_, n);
        p_ += n;
        n_ -= n;
        return true;
    }
    bool blob(std::vector<std::uint8_t>& v, std::uint32_t limit) {
        std::uint32_t n = 0;
        if (!u32(n) || n > limit || n > n_) return false;
        v.assign(p_, p_ + n);
        p_ += n;
        n_ -= n;
        return true;
    }
    bool interface(DeviceInterfaceInfo& info) {
        std::uint32_t chars = 0;
        if (!bytes(&info.classGuid, sizeof(Guid)) || !u32(chars)) return false;
        if (chars > kMaxPathChars || chars * 2ull > n_) return false;
        info.path.resize(chars);
        for (char16_t& c : info.path) {
            std::uint16_t v = 0;
            u16(v);
            c = static_cast<char16_t>(v);
        }
        return true;
    }
    bool name(std::u16string& text) {
        std::uint32_t chars = 0;
        if (!u32(chars) || chars > kMaxNameChars || chars * 2ull > n_) return false;
        text.resize(chars);
        for (char16_t& c : text) {
            std::uint16_t v = 0;
            u16(v);
            c = static_cast<char16_t>(v);
        }
        return true;
    }
    bool text(std::string& s) {
        std::vector<std::uint8_t> v;
        if (!blob(v, 4096)) return false;
        s.assign(v.begin(), v.end());
        return true;
    }
    // Each entry takes at least 36 bytes: a count cannot promise more than remains.
    bool trayEntries(std::vector<TrayEntry>& icons) {
        std::uint32_t count = 0;
        if (!u32(count) || count > n_ / 36) return false;
        icons.resize(count);
        for (auto& e : icons)
            if (!u64(e.hwnd) || !u32(e.id) || !u32(e.flags) || !u32(e.callbackMessage) || !u64(e.icon) ||
                !u32(e.version) || !name(e.tip))
                return false;
        return true;
    }
    std::size_t remaining() const { return n_; }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

bool decodeBody(Message& m, Cursor& c) {
    switch (m.type) {
    case eType::Hello:
        return true;
    case eType::InterfaceList: {
        std::uint32_t count = 0;
        if (!c.u32(count)) return false;
        // Each entry takes at least 20 bytes: a count cannot promise more than remains.
        if (count > c.remaining() / 20) return false;
        m.interfaces.resize(count);
        for (auto& info : m.interfaces)
            if (!c.interface(info)) return false;
        return true;
    }
    case eType::Arrival:
    case eType::Removal:
        m.interfaces.resize(1);
        return c.interface(m.interfaces[0]);
    case eType::Open:
        m.interfaces.resize(1);
        return c.interface(m.interfaces[0]) && c.u32(m.access);
    case eType::OpenResult:
        return c.u32(m.status);
    case eType::Control:
        return c.u64(m.id) && c.u32(m.code) && c.u32(m.outputLength) && m.outputLength <= kMaxPayload &&
               c.blob(m.data, kMaxPayload);
    case eType::Completed:
        return c.u64(m.id) && c.u32(m.status) && c.u32(m.bytesReturned) && c.blob(m.data, kMaxPayload) &&
               m.data.size() <= m.bytesReturned;
    case eType::Cancel:
        return c.u64(m.id);
    case eType::Command:
        return c.text(m.text);
    case eType::CommandResult:
        return c.u32(m.status) && c.text(m.text);
    case eType::DesktopHello:
        return c.u32(m.code);
    case eType::DesktopWelcome:
    case eType::WindowAck:
    case eType::WindowRemove:
        return c.u64(m.hwnd);
    case eType::WindowAdd:
        return c.u64(m.hwnd) && c.u32(m.code) && c.u32(m.status) && c.u32(m.access) && c.name(m.className) &&
               c.name(m.windowName);
    case eType::Show:
        return c.u64(m.hwnd) && c.u32(m.code);
    case eType::FindWindows:
        return c.u64(m.id) && c.u32(m.access) && c.name(m.className) && c.name(m.windowName);
    case eType::WindowList: {
        std::uint32_t count = 0;
        if (!c.u64(m.id) || !c.u32(count) || count > c.remaining() / 24) return false;
        m.windows.resize(count);
        for (auto& w : m.windows)
            if (!c.u64(w.hwnd) || !c.u32(w.processId) || !c.u32(w.threadId) || !c.u32(w.state) || !c.name(w.title))
                return false;
        return true;
    }
    case eType::Send:
        return c.u64(m.id) && c.u64(m.hwnd) && c.u32(m.message) && c.u64(m.wParam) && c.u64(m.lParam) &&
               c.u32(m.access) && c.u32(m.code) && c.u64(m.copyDataTag) && c.blob(m.data, kMaxPayload);
    case eType::SendResult:
        return c.u64(m.id) && c.u32(m.status) && c.u64(m.lParam);
    case eType::Post:
        return c.u64(m.hwnd) && c.u32(m.message) && c.u64(m.wParam) && c.u64(m.lParam);
    case eType::RegisterMessage:
        return c.u64(m.id) && c.name(m.windowName) && c.u32(m.code);
    case eType::DesktopRejoin:
        return c.u32(m.code) && c.u64(m.hwnd);
    case eType::RegisteredMessage:
        return c.u64(m.id) && c.u32(m.code);
    case eType::TrayChange:
        return c.u64(m.id) && c.u32(m.code) && c.u32(m.status) && c.trayEntries(m.icons) && m.icons.size() == 1;
    case eType::TrayResult:
        return c.u64(m.id) && c.u32(m.status) && c.trayEntries(m.icons);
    case eType::ListTray:
        return c.u64(m.id);
    }
    return false;
}

}  // namespace

std::vector<std::uint8_t> encode(const Message& m) {
    Writer w;
    switch (m.type) {
    case eType::Hello:
        break;
    case eType::InterfaceList:
        w.u32(static_cast<std::uint32_t>(m.interfaces.size()));
        for (const auto& info : m.interfaces) w.interface(info);
        break;
    case eType::Arrival:
    case eType::Removal:
        w.interface(m.interfaces.empty() ? DeviceInterfaceInfo{} : m.interfaces.front());
        break;
    case eType::Open:
        w.interface(m.interfaces.empty() ? DeviceInterfaceInfo{} : m.interfaces.front());
        w.u32(m.access);
        break;
    case eType::OpenResult:
        w.u32(m.status);
        break;
    case eType::Control:
        w.u64(m.id);
        w.u32(m.code);
        w.u32(m.outputLength);
        w.blob(m.data);
        break;
    case eType::Completed:
        w.u64(m.id);
        w.u32(m.status);
        w.u32(m.bytesReturned);
        w.blob(m.data);
        break;
    case eType::Cancel:
        w.u64(m.id);
        break;
    case eType::Command:
        w.blob(std::vector<std::uint8_t>(m.text.begin(), m.text.end()));
        break;
    case eType::CommandResult:
        w.u32(m.status);
        w.blob(std::vector<std::uint8_t>(m.text.begin(), m.text.end()));
        break;
    case eType::DesktopHello:
        w.u32(m.code);
        break;
    case eType::DesktopWelcome:
    case eType::WindowAck:
    case eType::WindowRemove:
        w.u64(m.hwnd);
        break;
    case eType::Show:
        w.u64(m.hwnd);
        w.u32(m.code);
        break;
    case eType::WindowAdd:
        w.u64(m.hwnd);
        w.u32(m.code);
        w.u32(m.status);
        w.u32(m.access);
        w.name(m.className);
        w.name(m.windowName);
        break;
    case eType::FindWindows:
        w.u64(m.id);
        w.u32(m.access);
        w.name(m.className);
        w.name(m.windowName);
        break;
    case eType::WindowList:
        w.u64(m.id);
        w.u32(static_cast<std::uint32_t>(m.windows.size()));
        for (const auto& e : m.windows) {
            w.u64(e.hwnd);
            w.u32(e.processId);
            w.u32(e.threadId);
            w.u32(e.state);
            w.name(e.title);
        }
        break;
    case eType::Send:
        w.u64(m.id);
        w.u64(m.hwnd);
        w.u32(m.message);
        w.u64(m.wParam);
        w.u64(m.lParam);
        w.u32(m.access);
        w.u32(m.code);
        w.u64(m.copyDataTag);
        w.blob(m.data);
        break;
    case eType::SendResult:
        w.u64(m.id);
        w.u32(m.status);
        w.u64(m.lParam);
        break;
    case eType::Post:
        w.u64(m.hwnd);
        w.u32(m.message);
        w.u64(m.wParam);
        w.u64(m.lParam);
        break;
    case eType::RegisterMessage:
        w.u64(m.id);
        w.name(m.windowName);
        w.u32(m.code);
        break;
    case eType::DesktopRejoin:
        w.u32(m.code);
        w.u64(m.hwnd);
        break;
    case eType::RegisteredMessage:
        w.u64(m.id);
        w.u32(m.code);
        break;
    case eType::TrayChange:
        w.u64(m.id);
        w.u32(m.code);
        w.u32(m.status);
        w.trayEntries(m.icons);
        break;
    case eType::TrayResult:
        w.u64(m.id);
        w.u32(m.status);
        w.trayEntries(m.icons);
        break;
    case eType::ListTray:
        w.u64(m.id);
        break;
    }
    Writer record;
    record.u32(kMagic);
    record.u16(kVersion);
    record.u16(static_cast<std::uint16_t>(m.type));
    record.u32(static_cast<std::uint32_t>(w.out.size()));
    record.bytes(w.out.data(), w.out.size());
    return std::move(record.out);
}

std::optional<Message> decodePayload(eType type, const std::uint8_t* payload, std::size_t length) {
    Message m;
    m.type = type;
    Cursor c(payload, length);
    if (!decodeBody(m, c) || c.remaining() != 0) return std::nullopt;
    return m;
}

void Reader::feed(const std::uint8_t* bytes, std::size_t length) {
    if (failed_) return;
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + length);
}

std::optional<Message> Reader::next() {
    if (failed_ || buffer_.size() - start_ < kHeaderSize) return std::nullopt;
    const std::uint8_t* h = buffer_.data() + start_;
    std::uint32_t magic, length;
    std::uint16_t version, type;
    std::memcpy(&magic, h, 4);
    std::memcpy(&version, h + 4, 2);
    std::memcpy(&type, h + 6, 2);
    std::memcpy(&length, h + 8, 4);
    if (magic != kMagic || version != kVersion || type < 1 || type > kLastType || length > kMaxPayload + 64) {
        failed_ = true;
        return std::nullopt;
    }
    if (buffer_.size() - start_ - kHeaderSize < length) return std::nullopt;
    auto m = decodePayload(static_cast<eType>(type), h + kHeaderSize, length);
    if (!m) {
        failed_ = true;
        return std::nullopt;
    }
    start_ += kHeaderSize + length;
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    return m;
}

}  // namespace platform::wire
