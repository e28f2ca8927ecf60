// hl_e2e_ping WINDOW CONTROL: asks two programs' windows, over and over until it is ended,
// whether they answer (the window manager's ping, _NET_WM_PING, which a program answers from
// its event loop), and writes one line a round to standard output:
//   ping WINDOW_MS CONTROL_MS
// the milliseconds until each answered. CONTROL is a window of an idle program beside the one
// under test: what it takes shows what the loaded machine and the X server take, so that the
// difference is what the program under test itself kept the answer waiting. A ping that is
// not answered within 60 s is written as 60000. Both are pinged at once, every 100 ms.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_NONE);
    std::free(r);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hl_e2e_ping WINDOW CONTROL\n");
        return 64;
    }
    const xcb_window_t windows[2] = {xcb_window_t(std::strtoul(argv[1], nullptr, 0)), xcb_window_t(std::strtoul(argv[2], nullptr, 0))};
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 69;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The answers go to the root window, as a window manager would get them.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = internAtom(c, "WM_PROTOCOLS"), ping = internAtom(c, "_NET_WM_PING");
    for (uint32_t round = 1;; ++round) {
        const auto start = Clock::now();
        long answeredMs[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            xcb_client_message_event_t m{};
            m.response_type = XCB_CLIENT_MESSAGE;
            m.format = 32;
            m.window = windows[i];
            m.type = protocols;
            m.data.data32[0] = ping;
            m.data.data32[1] = round * 2 + uint32_t(i);  // the stamp the answer carries back
            m.data.data32[2] = windows[i];
            xcb_send_event(c, 0, windows[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        }
        xcb_flush(c);
        while (answeredMs[0] < 0 || answeredMs[1] < 0) {
            const long waited = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            if (waited >= 60000) {
                for (long& a : answeredMs)
                    if (a < 0) a = 60000;
                break;
            }
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, int(60000 - waited));
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    if (m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] / 2 == round) {
                        const int i = int(m->data.data32[1] % 2);
                        if (answeredMs[i] < 0)
                            answeredMs[i] = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
                    }
                }
                std::free(e);
            }
            if (xcb_connection_has_error(c)) return 1;
        }
        std::printf("ping %ld %ld\n", answeredMs[0], answeredMs[1]);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
