// Kitty's graphics commands built by key, not by hand: ESC _ G, the keys
// (a=T,i=1,...) in the order they are added, `;`, the payload in base64,
// ESC \.  A payload longer than a command may carry goes in chunks, each a
// command of its own with m=1 before the last and m=0 on the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

class KittyKeys {
  public:
    KittyKeys& add(char key, char value);
    KittyKeys& add(char key, long value);
    KittyKeys& add(char key, int value) { return add(key, long(value)); }
    KittyKeys& add(char key, size_t value) { return add(key, long(value)); }
    // Keys written elsewhere (",t=s,S=12"), a leading comma included.
    KittyKeys& append(std::string_view keys);
    const std::string& text() const { return text_; }

  private:
    void start(char key);
    std::string text_;
};

// Inside tmux (TMUX is set) every command goes through tmux's passthrough
// (ESC P tmux; the command with its ESCs doubled ESC \): a string command
// that tmux does not pass on becomes the pane's title, one wrapped so is
// passed to the terminal outside where passthrough is on and dropped where
// it is off.  Settled at the first call, which is not in a signal handler.
bool kitty_through_tmux();
// The command that deletes every image the terminal holds for us; safe in
// a signal handler once kitty_through_tmux() has been asked.
std::string_view kitty_delete_all();

// base64 bytes a command carries at most, as the protocol asks
constexpr size_t kitty_chunk = 4096;

// One command whose payload is `payload` (not yet in base64), whole.
void append_kitty_command(std::string& out, const KittyKeys& keys, std::string_view payload);
// One transmission of `n` bytes in chunks: the keys go with the first.
void append_kitty_transmission(std::string& out, const KittyKeys& keys, const uint8_t* data, size_t n);

// Base64, as kitty's payloads are sent.
void append_base64(std::string& out, const uint8_t* data, size_t n);

} // namespace host
