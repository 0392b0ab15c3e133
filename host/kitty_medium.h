// How a kitty image's pixels reach the terminal.  Anywhere, in the pty as
// base64; where the terminal runs on this machine, in an object it opens
// and removes itself once read: a POSIX shared-memory object (t=s) or a
// temporary file (t=t).  Then the pty carries a command of about a hundred
// bytes instead of the picture, and the kernel's copies through the pty,
// which were most of the terminal picture's cost, are gone.
//
// The objects are ours until the terminal takes them: made new and
// exclusive (mode 0600, a random name, no link followed), and removed by us
// when the terminal passes one over, when it falls behind, and at every way
// out, so that nothing of ours stays in /dev/shm or the temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "host/kitty_command.h"

namespace host {

enum class KittyMedium { pty, shared_memory, temp_file };

// CINERUN_KITTY_MEDIUM (shm, file, pty) or shared memory.
KittyMedium kitty_medium_from_environment();
const char* medium_name(KittyMedium medium); // "shm", "file", "pty"

// The objects handed to the terminal that it has not been seen to take.
class KittyObjects {
  public:
    explicit KittyObjects(KittyMedium medium) : medium_(medium) {}
    ~KittyObjects() { remove_all(); }
    KittyObjects(const KittyObjects&) = delete;
    KittyObjects& operator=(const KittyObjects&) = delete;

    KittyMedium medium() const { return medium_; }
    // A new object holding `n` bytes; `keys` gets the transmission's keys
    // (",t=s,S=n") and `payload` its name, as the command carries it (not
    // yet in base64).  False when none could be made.
    bool put(const uint8_t* data, size_t n, std::string& keys, std::string& payload);
    // Forgets those the terminal took and removes those it passed over (it
    // reads commands in order, so one not taken before one taken was
    // refused), and the oldest while `keep_at_most` or more wait: the
    // terminal is far behind.  True when one was removed by us: what the
    // terminal shows may lack that picture's edit.
    bool sort_out(size_t keep_at_most);
    // The last one put is gone from its folder (or there is none).
    bool last_taken() const;
    size_t waiting() const { return objects_.size(); }
    void remove_all();

  private:
    struct Object {
        int fd = -1; // kept open: its link count tells whether it was taken
        int slot = -1;
        std::string name;
    };
    void remove(Object& object, bool unlink_it);
    KittyMedium medium_;
    std::deque<Object> objects_;
};

// From a signal handler as well: removes every object of ours that the
// terminal has not taken.
void remove_kitty_objects();

// Removes the objects a Cinerun that could not remove its own (SIGKILL, a
// power cut of the terminal's side) left in `folder`: ours by name (the
// prefix, a process number, 32 hexadecimal digits), by owner (this user),
// a plain file, and whose process is gone.  The number removed.
size_t remove_objects_left_in(const std::string& folder, const std::string& prefix);
// The same for the shared-memory folder and the temporary folder.
void remove_kitty_objects_left_behind();

// The question that finds whether the terminal reads a medium: kitty's
// graphics query of a 1 x 1 image whose pixel is in an object of that
// medium.  A terminal on this machine answers OK and removes the object;
// one elsewhere answers an error or nothing, and the object is removed here.
class MediumQuestion {
  public:
    static constexpr int image_id = 32;
    explicit MediumQuestion(KittyMedium medium);
    ~MediumQuestion();
    MediumQuestion(const MediumQuestion&) = delete;
    MediumQuestion& operator=(const MediumQuestion&) = delete;
    // "" when the medium is the pty or no object could be made.
    const std::string& command() const { return command_; }
    // The terminal opened the object and removed it.
    bool taken() const;

  private:
    KittyObjects objects_;
    std::string command_;
};

} // namespace host
