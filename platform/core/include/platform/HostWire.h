#pragma once
// The wire between zt-kernel and the user-mode processes it serves: versioned, length-prefixed
// binary records over a Unix-domain stream socket, written and read here for both ends. Request
// buffers travel as opaque bytes; nothing here knows a driver's request codes.
//
// A record is a 12-byte header (magic, version, type, payload length; little-endian) and its
// payload. A connection starts with one of Hello (a session: the interface list, then arrivals
// and removals), Open (a device handle: control requests, cancels and their completions) or
// Command (a control command of the host, answered once).
//
// The desktop broker speaks the same wire on its own socket with the Desktop* and window records:
// a connection starts with DesktopHello and is one process on the desktop.
#include "platform/DeviceTransport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::wire {

constexpr std::uint32_t kMagic = 0x4B54575A;  // "ZWTK"
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kHeaderSize = 12;
// Large enough for any request buffer the system sends; a longer record is malformed.
constexpr std::uint32_t kMaxPayload = 16u << 20;
constexpr std::uint32_t kMaxPathChars = 32767;
// Class names and window titles on the desktop wire.
constexpr std::uint32_t kMaxNameChars = 4096;

enum class eType : std::uint16_t {
    Hello = 1,          // client: start a session
    InterfaceList = 2,  // host: the interfaces present now
    Arrival = 3,        // host: one interface arrived
    Removal = 4,        // host: one interface left
    Open = 5,           // client: open this interface on this connection
    OpenResult = 6,     // host: status of the open
    Control = 7,        // client: id, code, output length, input bytes
    Completed = 8,      // host: id, status, bytes returned, output bytes
    Cancel = 9,         // client: cancel request id
    Command = 10,       // client: a control command of the host
    CommandResult = 11, // host: status and text

    DesktopHello = 12,       // client: code = its process id (the first record of a connection)
    DesktopWelcome = 13,     // broker: hwnd = the first window handle this process hands out
    WindowAdd = 14,          // client: hwnd, code = process id, status = thread id, access = kWindow* state
                             // bits, class and window name; again whenever they change
    WindowAck = 15,          // broker: hwnd, the window is known to every process
    WindowRemove = 16,       // client: hwnd
    FindWindows = 17,        // client: id, access = eFind bits, class and window name
    WindowList = 18,         // broker: id, the windows found, top first
    Send = 19,               // id, hwnd, message, wParam, lParam, access = SMTO_* flags; a WM_COPYDATA
                             // carries its bytes in data and its dwData in copyDataTag
    SendResult = 20,         // id, status = 0 or a Win32 error, lParam = the result
    Post = 21,               // hwnd (0xFFFF: every top-level window of the other processes), message, wParam,
                             // lParam
    RegisterMessage = 22,    // client: id, window name = the message's name, code = the number this process
                             // holds for it from an earlier broker (0: none)
    RegisteredMessage = 23,  // broker: id, code = its number
    Show = 24,               // hwnd, code = an SW_* command, or kShowForeground
    TrayChange = 25,         // client: id, code = NIM_* request, icons = the one icon it names (flags = the
                             // NIF_* fields given), status = the version of NIM_SETVERSION
    TrayResult = 26,         // broker: id, status = 0 or a Win32 error, icons = the icon after an add or a
                             // modify, or every icon of the desktop for ListTray
    ListTray = 27,           // client: id
    DesktopRejoin = 28       // client: code = its process id, hwnd = the first handle it had from an earlier
                             // broker (instead of DesktopHello, after that broker ended)
};
constexpr std::uint16_t kLastType = 28;

constexpr std::uint32_t kShowForeground = 0xFFFFFFFF;
// State bits of a window on the desktop.
constexpr std::uint32_t kWindowVisible = 1;
constexpr std::uint32_t kWindowMinimized = 2;
constexpr std::uint32_t kWindowMessageOnly = 4;

// eFind bits of a FindWindows record.
constexpr std::uint32_t kFindByClass = 1;
constexpr std::uint32_t kFindByName = 2;

// A window of the desktop as the broker lists it.
struct WindowEntry {
    std::uint64_t hwnd = 0;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    std::uint32_t state = 0;  // kWindow* bits
    std::u16string title;
};

// An icon of the desktop's notification area: its owner window and id, the NIF_* fields given so
// far, and their values.
struct TrayEntry {
    std::uint64_t hwnd = 0;
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    std::uint32_t callbackMessage = 0;
    std::uint64_t icon = 0;
    std::uint32_t version = 0;
    std::u16string tip;
};

struct Message {
    eType type = eType::Hello;
    std::uint64_t id = 0;
    std::uint32_t code = 0;          // Control
    std::uint32_t status = 0;        // OpenResult, Completed, CommandResult
    std::uint32_t access = 0;        // Open: the rights the opener asks for (CreateFileW's desired access)
    std::uint32_t outputLength = 0;  // Control: the caller's output buffer
    std::uint32_t bytesReturned = 0; // Completed
    std::vector<std::uint8_t> data;  // Control: input; Completed: output (bytesReturned of them)
    std::vector<DeviceInterfaceInfo> interfaces;  // InterfaceList, Arrival, Removal (one), Open (path only)
    std::string text;                // Command, CommandResult
    // Desktop records.
    std::uint64_t hwnd = 0;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::uint64_t lParam = 0;
    std::uint64_t copyDataTag = 0;   // Send of WM_COPYDATA: the record's dwData
    std::u16string className;
    std::u16string windowName;
    std::vector<WindowEntry> windows;  // WindowList
    std::vector<TrayEntry> icons;      // TrayChange, TrayResult
};

// The whole record for a message.
std::vector<std::uint8_t> encode(const Message& message);

// Reassembles records from the bytes of a stream. A malformed record (bad magic or version,
// unknown type, a length beyond the limit or that does not match its payload's contents)
// poisons the reader: the connection it came from must be closed.
class Reader {
public:
    void feed(const std::uint8_t* bytes, std::size_t length);
    // The next complete message, if any; nothing once failed().
    std::optional<Message> next();
    bool failed() const { return failed_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    bool failed_ = false;
};

// Decodes one payload; nothing when it is malformed.
std::optional<Message> decodePayload(eType type, const std::uint8_t* payload, std::size_t length);

}  // namespace platform::wire
