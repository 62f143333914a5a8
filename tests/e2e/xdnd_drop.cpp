// xdnd_drop WINDOW FILE...: drops files on an X window as a file manager
// does (XDND, text/uri-list), for the end-to-end scripts. Exit status 0
// once the window says it has taken them, 1 with a line on standard error
// otherwise (no XDND on the window, refused, no answer within 10 s).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Returns the exit status, so that main can report and leave in one statement.
int Fail(const std::string& why) {
    std::fprintf(stderr, "xdnd_drop: %s\n", why.c_str());
    return 1;
}

// A file URI: the absolute path, every byte but the unreserved ones and /
// as %XX.
std::string FileUri(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        // Only a relative path is resolved; an absolute one keeps its symbolic links. If realpath
        // fails, the path stays as given, and freeing null does nothing.
        char* real = realpath(path.c_str(), nullptr);
        if (real) absolute = real;
        std::free(real);
    }
    std::string uri = "file://";
    // Unsigned, so that a byte above 0x7F formats as two digits: a space becomes %20, a UTF-8 é
    // becomes %C3%A9.
    for (unsigned char c : absolute) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        uri += plain ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    return uri;
}

void Send(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    const long data[5] = {l0, l1, l2, l3, l4};
    std::copy(data, data + 5, e.xclient.data.l);
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Fail("usage: xdnd_drop WINDOW FILE...");
    Display* d = XOpenDisplay(nullptr);
    if (!d) return Fail("cannot open the display");
    // Base 0 accepts the window id in decimal or, with 0x, in hexadecimal.
    const Window target = std::strtoul(argv[1], nullptr, 0);
    auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
               selection = atom("XdndSelection"), copy = atom("XdndActionCopy"), uri_list = atom("text/uri-list");

    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* value = nullptr;
    // One item is enough, since the property holds just the XDND version. Xlib hands 32-bit items
    // back as longs, hence the cast to Atom below.
    if (XGetWindowProperty(d, target, aware, 0, 1, False, XA_ATOM, &type, &format, &items, &left, &value) != Success ||
        items != 1 || !value)
        return Fail("the window takes no drops (no XdndAware)");
    // Speaks the lower of the window's version and 5.
    const long version = std::min<long>(5, static_cast<long>(*reinterpret_cast<Atom*>(value)));
    XFree(value);

    std::string list;
    for (int i = 2; i < argc; ++i) list += FileUri(argv[i]) + "\r\n";

    const Window root = DefaultRootWindow(d);
    // Never mapped: it exists to own the selection and to receive the target's replies.
    const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    // Ownership comes before the drop, because the target fetches the file list by asking the
    // selection's owner.
    XSetSelectionOwner(d, selection, source, CurrentTime);
    XWindowAttributes attributes;
    XGetWindowAttributes(d, target, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    // XdndPosition takes root coordinates, so the middle of the target is translated to them.
    XTranslateCoordinates(d, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

    // The version goes in the top byte. The low bit stays clear, which says that the types, here
    // just one, are all in this message.
    Send(d, target, enter, static_cast<long>(source), version << 24, static_cast<long>(uri_list), None, None);
    // The point is packed with x in the high 16 bits: (300, 200) becomes 300 x 65536 + 200 =
    // 19661000.
    Send(d, target, position, static_cast<long>(source), 0, (static_cast<long>(x) << 16) | y, CurrentTime,
         static_cast<long>(copy));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool dropped = false;
    while (std::chrono::steady_clock::now() < until) {
        // XPending comes before poll because events may already be in Xlib's queue, where the
        // socket no longer shows them. The 100 ms limit lets the loop look at the deadline again.
        if (XPending(d) == 0) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 100);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        // A target may send more than one status; after the first accepted one the rest are
        // ignored, so the drop is sent once.
        if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
            // Bit 0 of the second value says whether the target would accept the drop here.
            if (!(e.xclient.data.l[1] & 1)) return Fail("the window refused the drop");
            Send(d, target, drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (e.type == SelectionRequest && e.xselectionrequest.selection == selection) {
            const XSelectionRequestEvent& r = e.xselectionrequest;
            // The data must be in the requestor's property before the SelectionNotify below, which
            // tells it to read.
            XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = d;
            // The request's own fields are echoed so that the requestor can match the answer to
            // what it asked.
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.property = r.property;
            reply.xselection.time = r.time;
            XSendEvent(d, r.requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
            // The sole way to status 0. Until this message the process must stay alive, since it
            // serves the selection itself.
            XCloseDisplay(d);
            return 0;
        }
    }
    return Fail(dropped ? "the window did not finish the drop within 10 s" : "the window did not answer within 10 s");
}
