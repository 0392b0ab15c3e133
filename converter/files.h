// texrenew's files: every DOS refusal becomes the error of its code's kind,
// which abandons the job; the handles still open are kept, so that a job
// that fails leaves none behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/dos_files.h"

struct DosFile {
    uint16_t handle = 0;
    bool open = false;
    uint64_t position = 0; // where DOS's own file pointer stands
};

DosFile file_open(const std::string& name, DosAccess access);
DosFile file_create(const std::string& name);
void file_delete(const std::string& name);
// Up to count bytes from the position; fewer at the end of the file.
size_t file_read(DosFile& file, uint8_t* dest, size_t count);
// A short write (a full disk) is an error of kind other.
void file_write(DosFile& file, const uint8_t* src, size_t count);
void file_seek(DosFile& file, uint64_t position);
void file_close(DosFile& file);
// The same, for a way out that is already reporting an error.
void file_close_quietly(DosFile& file);
// Every file the program still has open, closed (the error trap, the end).
void close_all_files();

// Closes a job's file when an error leaves the job.
struct CloseOnUnwind {
    DosFile& file;
    ~CloseOnUnwind() { file_close_quietly(file); }
};
