/*
 * Translates SDL key records and text input into what the program reads from a PC keyboard. A key
 * press is first offered to the person's own keys; if none takes it, it gets the scan code for its
 * place, and a key that brings no text also gets the ASCII byte to push at once. Printable keys
 * get only the scan code here, and their characters are filtered later from the text input. The
 * two halves share no state: the caller carries `scan` and `text_to_drop` from one to the other.
 */
#include "host/window_keys.h"

#ifdef HAVE_SDL2

#include <cctype>

namespace host {

uint8_t pc_scan_code(SDL_Scancode code) {
    // Indexed by distance from SDL_SCANCODE_A, as SDL numbers the letters alphabetically while the
    // PC numbers them by keyboard row: Q is entry 16, giving 0x10.
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return letters[code - SDL_SCANCODE_A];
    // SDL puts 0 after 9, as the PC's row does, so 0 becomes 0x02 + 9 = 0x0B.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) return uint8_t(0x02 + (code - SDL_SCANCODE_1));
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) return uint8_t(0x3B + (code - SDL_SCANCODE_F1));
    switch (code) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 0x1C;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH:
    case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_SPACE: return 0x39;
    // F11 and F12 do not follow on from F10's 0x44, so the range above cannot cover them.
    case SDL_SCANCODE_F11: return 0x85;
    case SDL_SCANCODE_F12: return 0x86;
    // From here the keypad's digits share the codes of the separate cursor and editing keys.
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    default: return 0;
    }
}

namespace {

// The person's keys.  Fullscreen goes also by the key's place (F11, Enter
// with Alt), the others by the letter the desktop's layout puts there.
bool own_key(const SDL_Keysym& key, WindowKeyPress& press) {
    const bool alt = key.mod & KMOD_ALT;
    const bool other = key.mod & (KMOD_CTRL | KMOD_GUI);
    const bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
    if (!other && ((key.scancode == SDL_SCANCODE_F11 && !alt) || (enter && alt))) {
        press.action = WindowAction::fullscreen;
        return true;
    }
    // SDL sets a high bit in the sym of keys without a character, such as the arrows, so the range
    // check keeps the cast to char from turning them into a letter. With Ctrl or Alt held, a
    // letter stays the program's.
    if (alt || other || key.sym <= 0 || key.sym >= 0x80) return false;
    const pc::PersonAction action = pc::person_action(char(key.sym), pc::KeysFrom::window);
    if (action == pc::PersonAction::none) return false;
    // Set before the branch, since q as Esc also brings a text input that must be dropped.
    press.text_to_drop = pc::person_key_letter(action);
    if (action != pc::PersonAction::end_playback) {
        press.action = action;
        return true;
    }
    // the program hears Esc; the q itself never reaches it
    press.escape = true;
    press.scan = 0x01;
    return true;
}

} // namespace

WindowKeyPress window_key_press(const SDL_Keysym& key) {
    WindowKeyPress press;
    // When own_key returns false it has written nothing, so `press` still holds its defaults.
    if (own_key(key, press)) return press;
    press.scan = pc_scan_code(key.scancode);
    auto push = [&press](uint8_t ascii) {
        press.push = true;
        press.ascii = ascii;
    };
    switch (key.scancode) {
    case SDL_SCANCODE_ESCAPE: press.escape = true; return press;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: push(0x0D); return press;
    case SDL_SCANCODE_BACKSPACE: push(0x08); return press;
    // ASCII 0 leaves the scan code to tell the key: Shift+Tab arrives as 0 with 0x0F.
    case SDL_SCANCODE_TAB: push((key.mod & KMOD_SHIFT) ? 0x00 : 0x09); return press;
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_DELETE: push(0x00); return press;
    default: break;
    }
    if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F12) {
        push(0x00);
        return press;
    }
    // Ctrl with a letter gives no text input: its control code comes here
    if ((key.mod & KMOD_CTRL) && key.sym >= SDLK_a && key.sym <= SDLK_z) push(uint8_t(key.sym - SDLK_a + 1));
    return press;
}

std::string window_text_keys(const char* text, char text_to_drop) {
    const char* p = text;
    // Only the first character can be dropped, and `text_to_drop` must be lower case to match: "S"
    // with 's' leaves nothing.
    if (text_to_drop && std::tolower(uint8_t(*p)) == text_to_drop) ++p;
    std::string keys;
    for (; *p; ++p) {
        const uint8_t c = uint8_t(*p);
        // Bytes of 0x80 and above are skipped, so a multi-byte UTF-8 character vanishes whole.
        if (c >= 0x20 && c < 0x7F) keys += char(c);
    }
    return keys;
}

} // namespace host

#endif // HAVE_SDL2
