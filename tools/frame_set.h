// flcframes' pictures and timing table as one set: written into a hidden
// folder inside OUTDIR and moved into place only when every file of it is
// whole, so that a failed run (a full disk, a signal) leaves OUTDIR as it
// was and never a part of a set that looks finished.  Moving in replaces
// the pictures and the table of an earlier run, nothing else in OUTDIR.
#pragma once

#include <string>

namespace frame_set {

// OUTDIR made when it is not there, and the hidden folder in it.  false,
// with the reason on standard error, when either cannot be.
bool open(const std::string& out_dir);
// Where the file `name` (0001.png, timing.tsv) is written until the set
// moves in.
std::string staged(const std::string& name);
// pictures NNNN.png and timing.tsv moved into OUTDIR, the table last, and
// the pictures and table of an earlier run gone.  false, said why (and what
// it left), when they cannot be.
bool move_in(int pictures);
// Everything written aside removed; OUTDIR as it was.
void abandon();

// NNNN.png, as the pictures are named.
bool numbered_picture(const std::string& name);

} // namespace frame_set
