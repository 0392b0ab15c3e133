// The DOS file calls (INT 21h) as both programs make them, and the standard
// input status and read the player polls for keys.  Each call hands back
// what DOS answered and does nothing more: what a refusal means is for the
// program that made the call to decide.
#pragma once

#include <cstdint>

// DOS's answer to one call: carry set when it refused, with its error code
// in AX; otherwise EAX holds what the call gives back (a handle, the bytes
// moved).
struct DosResult {
    bool carry = false;
    uint32_t eax = 0;

    bool refused() const { return carry; }
    uint16_t error_code() const { return carry ? uint16_t(eax) : 0; }
    uint16_t handle() const { return uint16_t(eax); }
    // The bytes a read or write moved, or -1 when DOS refused it.
    int64_t bytes() const { return carry ? -1 : int64_t(eax); }
};

// The access code in AL of the open call (3Dh).
enum class DosAccess : uint8_t { read = 0, write = 1, read_write = 2 };
// Its sharing mode (AL bits 4 to 6): compatibility, or deny all others.
enum class DosSharing : uint8_t { compatibility = 0x00, exclusive = 0x10 };

DosResult dos_open(const char* name, DosAccess access, DosSharing sharing = DosSharing::compatibility); // 3Dh
// 3Dh with AL bit 3 set, the PC's own extension: `name` is the host's own
// (the program's command line gave it), and the file it names is opened
// byte for byte, where a DOS name that is not UTF-8 is read as code page 437.
DosResult dos_open_host_name(const char* name, DosAccess access);
DosResult dos_create(const char* name);                     // 3Ch, no attributes
// 5Ah: a new file under a name DOS makes up in the folder `path` names (it
// ends in a backslash or a slash, or is empty); DOS appends the name there,
// so the buffer needs 13 bytes beyond the folder.  Handle in AX.
DosResult dos_create_unique(char* path);
// 5Ah with AL = 01h, the PC's own extension: a new file under a made-up name
// where the file `final_name` lies (its links followed), to be renamed onto
// `final_name` with dos_rename(..., true) once complete.  DOS writes the
// made-up name into `made` (256 bytes).  For a device or a FIFO the file has
// no name on the disk and the rename writes it into the device.
DosResult dos_create_beside(const char* final_name, char* made);
DosResult dos_delete(const char* name);                     // 41h
// 56h: `from` gets the name `to`.  As on DOS, an existing `to` is refused;
// with `replace`, the PC's own extension (AL = 01h), it is replaced in one
// step.
DosResult dos_rename(const char* from, const char* to, bool replace = false);
// 68h: what was written to the file is on the disk.
DosResult dos_commit(uint16_t handle);
DosResult dos_read(uint16_t handle, void* destination, uint32_t count);   // 3Fh
DosResult dos_write(uint16_t handle, const void* source, uint32_t count); // 40h
// 42h with AL = 0: to offset bytes from the start of the file.
DosResult dos_seek(uint16_t handle, uint32_t offset);
DosResult dos_close(uint16_t handle);                       // 3Eh

// 0Bh: true when a character waits on standard input.
bool dos_input_waiting();
// 08h: the next character of standard input, waiting for it; no echo.
uint8_t dos_read_input();
