// texrenew's files: every DOS refusal becomes the error of its code's kind,
// which abandons the job; the handles still open are kept, so that a job
// that fails leaves none behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/streams.h"
#include "runtime/dos_files.h"

struct DosFile {
    uint16_t handle = 0;
    bool open = false;
    uint64_t position = 0; // where DOS's own file pointer stands
};

DosFile file_open(const std::string& name, DosAccess access);
DosFile file_create(const std::string& name);
void file_delete(const std::string& name);
// Everything written to the file is on the disk when it returns.
void file_commit(DosFile& file);

// The output of the job in hand is written aside, under a name DOS makes up
// in the folder of the file the name leads to, and takes that name only
// when it is complete; until then a file of that name stays as it was.
// What deleting the old output would have found is found here: a folder on
// the way that is not there (path not found), an empty name, a folder or a
// file the program has open (other).  A device or a FIFO is written into.
DosFile file_create_aside(const std::string& final_name);
// The file written aside, under its made-up name ("" when there is none).
const std::string& unfinished_output_name();
// The file written aside takes its final name, replacing a file of that name.
void file_put_in_place(const std::string& final_name);
// A job that does not finish leaves nothing beside the old output.
void discard_unfinished_output();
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

// A stream on a DOS file: DOS's file pointer is moved only where the stream
// does not stand already.
StreamFile dos_stream_file(DosFile& file);

// Closes a job's file when an error leaves the job.
struct CloseOnUnwind {
    DosFile& file;
    ~CloseOnUnwind() { file_close_quietly(file); }
};
