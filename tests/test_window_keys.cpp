// The window's keys: which are its own (fullscreen, zoom, pause, step) and
// what the others put in the BIOS keyboard buffer, without a window.
#include <gtest/gtest.h>

#ifdef HAVE_SDL2

#include <cctype>
#include <string>

#include "host/window_keys.h"
#include "pc/person_keys.h"

namespace {

using host::WindowAction;

SDL_Keysym key(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
    SDL_Keysym k{};
    k.scancode = scancode;
    k.sym = sym;
    k.mod = mod;
    return k;
}

struct KeyCase {
    const char* name;
    SDL_Keysym key;
    WindowAction action;
    char text_to_drop;
    bool escape;
    bool push;
    uint8_t ascii;
    uint8_t scan;
};

TEST(WindowKeys, EachKeyIsTheWindowsOrThePcs) {
    const KeyCase cases[] = {
        // the window's own
        {"F11", key(SDL_SCANCODE_F11, SDLK_F11), WindowAction::fullscreen, 0, false, false, 0, 0},
        {"Alt+Enter", key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), WindowAction::fullscreen, 0, false, false, 0, 0},
        {"Alt+keypad Enter", key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT), WindowAction::fullscreen, 0, false,
         false, 0, 0},
        {"f", key(SDL_SCANCODE_F, SDLK_f), WindowAction::fullscreen, 'f', false, false, 0, 0},
        {"Shift+F", key(SDL_SCANCODE_F, SDLK_f, KMOD_LSHIFT), WindowAction::fullscreen, 'f', false, false, 0, 0},
        {"z", key(SDL_SCANCODE_Z, SDLK_z), WindowAction::zoom, 'z', false, false, 0, 0},
        // a layout where z sits elsewhere: the letter counts, not the place
        {"z on the Y key", key(SDL_SCANCODE_Y, SDLK_z), WindowAction::zoom, 'z', false, false, 0, 0},
        {"Space", key(SDL_SCANCODE_SPACE, SDLK_SPACE), WindowAction::pause, ' ', false, false, 0, 0},
        {".", key(SDL_SCANCODE_PERIOD, SDLK_PERIOD), WindowAction::step, '.', false, false, 0, 0},
        // Esc ends the wait, and goes to the program
        {"Esc", key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), WindowAction::none, 0, true, false, 0, 0x01},
        // keys without text go in at once
        {"Enter", key(SDL_SCANCODE_RETURN, SDLK_RETURN), WindowAction::none, 0, false, true, 0x0D, 0x1C},
        {"keypad Enter", key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), WindowAction::none, 0, false, true, 0x0D, 0x1C},
        {"Backspace", key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), WindowAction::none, 0, false, true, 0x08, 0x0E},
        {"Tab", key(SDL_SCANCODE_TAB, SDLK_TAB), WindowAction::none, 0, false, true, 0x09, 0x0F},
        {"Shift+Tab", key(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT), WindowAction::none, 0, false, true, 0x00, 0x0F},
        {"Up", key(SDL_SCANCODE_UP, SDLK_UP), WindowAction::none, 0, false, true, 0x00, 0x48},
        {"Delete", key(SDL_SCANCODE_DELETE, SDLK_DELETE), WindowAction::none, 0, false, true, 0x00, 0x53},
        {"F1", key(SDL_SCANCODE_F1, SDLK_F1), WindowAction::none, 0, false, true, 0x00, 0x3B},
        {"F10", key(SDL_SCANCODE_F10, SDLK_F10), WindowAction::none, 0, false, true, 0x00, 0x44},
        {"F12", key(SDL_SCANCODE_F12, SDLK_F12), WindowAction::none, 0, false, true, 0x00, 0x86},
        // with Ctrl or Alt the window's keys are the program's
        {"Ctrl+F11", key(SDL_SCANCODE_F11, SDLK_F11, KMOD_LCTRL), WindowAction::none, 0, false, true, 0x00, 0x85},
        {"Alt+F11", key(SDL_SCANCODE_F11, SDLK_F11, KMOD_LALT), WindowAction::none, 0, false, true, 0x00, 0x85},
        {"Ctrl+f", key(SDL_SCANCODE_F, SDLK_f, KMOD_LCTRL), WindowAction::none, 0, false, true, 0x06, 0x21},
        {"Ctrl+Enter", key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RCTRL), WindowAction::none, 0, false, true, 0x0D,
         0x1C},
        {"Alt+z", key(SDL_SCANCODE_Z, SDLK_z, KMOD_LALT), WindowAction::none, 0, false, false, 0, 0x2C},
        {"Alt+Space", key(SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_LALT), WindowAction::none, 0, false, false, 0, 0x39},
        // printable keys wait for their text, with their scan code noted
        {"1", key(SDL_SCANCODE_1, SDLK_1), WindowAction::none, 0, false, false, 0, 0x02},
        {"0", key(SDL_SCANCODE_0, SDLK_0), WindowAction::none, 0, false, false, 0, 0x0B},
        {"a", key(SDL_SCANCODE_A, SDLK_a), WindowAction::none, 0, false, false, 0, 0x1E},
        // q is Esc to the program, its own text dropped; with Ctrl the program's
        {"q", key(SDL_SCANCODE_Q, SDLK_q), WindowAction::none, 'q', true, false, 0, 0x01},
        {"Shift+Q", key(SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT), WindowAction::none, 'q', true, false, 0, 0x01},
        {"Ctrl+q", key(SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL), WindowAction::none, 0, false, true, 0x11, 0x10},
        {",", key(SDL_SCANCODE_COMMA, SDLK_COMMA), WindowAction::step_back, ',', false, false, 0, 0},
        {"s", key(SDL_SCANCODE_S, SDLK_s), WindowAction::snapshot, 's', false, false, 0, 0},
        {"Alt+s", key(SDL_SCANCODE_S, SDLK_s, KMOD_LALT), WindowAction::none, 0, false, false, 0, 0x1F},
        {"keypad 8", key(SDL_SCANCODE_KP_8, SDLK_KP_8), WindowAction::none, 0, false, false, 0, 0x48},
        // a key the PC does not have
        {"Menu", key(SDL_SCANCODE_APPLICATION, SDLK_APPLICATION), WindowAction::none, 0, false, false, 0, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const host::WindowKeyPress p = host::window_key_press(c.key);
        EXPECT_EQ(p.action, c.action);
        EXPECT_EQ(p.text_to_drop, c.text_to_drop);
        if (c.action != WindowAction::none) continue; // nothing else of it goes to the program
        EXPECT_EQ(p.escape, c.escape);
        EXPECT_EQ(p.push, c.push);
        EXPECT_EQ(p.ascii, c.ascii);
        EXPECT_EQ(p.scan, c.scan);
    }
}

TEST(WindowKeys, WindowKeysGoNowhereElse) {
    for (SDL_Keysym k : {key(SDL_SCANCODE_F11, SDLK_F11), key(SDL_SCANCODE_SPACE, SDLK_SPACE),
                         key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT)}) {
        const host::WindowKeyPress p = host::window_key_press(k);
        EXPECT_FALSE(p.escape);
        EXPECT_FALSE(p.push);
    }
}

TEST(WindowKeys, TextInputDropsTheWindowKeysCharacterOnly) {
    struct {
        const char* text;
        char drop;
        std::string expected;
    } cases[] = {
        {"f", 'f', ""},
        {"F", 'f', ""},   // Shift made it a capital
        {"ff", 'f', "f"}, // only the one its key brought
        {"a", 'f', "a"},  // not the window key's text after all
        {" ", ' ', ""},
        {"x", 0, "x"},
        {"Hello, 1.", 0, "Hello, 1."},
        {"\x7f\x01q\xc3\xa9", 0, "q"}, // neither control codes nor what is not ASCII
        {"", 'z', ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host::window_text_keys(c.text, c.drop), c.expected);
    }
}

// Every key of the person's table with a character acts in the window as
// the table says, in either case, and brings the text that is then dropped.
TEST(WindowKeys, ThePersonsTableIsWhatTheWindowDoes) {
    for (const pc::PersonKey& entry : pc::person_keys) {
        if (!entry.letter) continue;
        for (char typed : {entry.letter, char(std::toupper(uint8_t(entry.letter)))}) {
            SCOPED_TRACE(std::string(1, typed));
            // SDL's key symbol is the lower-case letter whatever Shift does
            const uint16_t mod = typed == entry.letter ? KMOD_NONE : KMOD_LSHIFT;
            const host::WindowKeyPress press =
                host::window_key_press(key(SDL_SCANCODE_UNKNOWN, SDL_Keycode(entry.letter), mod));
            EXPECT_EQ(press.text_to_drop, entry.letter);
            EXPECT_FALSE(press.push) << "the program never sees it";
            if (entry.action == pc::PersonAction::end_playback) {
                EXPECT_TRUE(press.escape);
                EXPECT_EQ(press.action, WindowAction::none);
            } else {
                EXPECT_FALSE(press.escape);
                EXPECT_EQ(press.action, entry.action);
            }
        }
    }
}

} // namespace

#else

TEST(WindowKeys, NeedsSdlHeaders) { GTEST_SKIP() << "built without SDL2"; }

#endif
