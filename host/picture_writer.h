// Makes the bytes that draw one picture at a place in the terminal, cursor
// movement included, and only what differs from the picture it drew last:
// nothing for the same picture, the changed cells for symbols, the changed
// cell rows for sixels, the changed rectangle for kitty.  The encoder of the
// form's kind makes them (kitty images, sixels and half blocks ours, iTerm2
// images libchafa's); the writer keeps what the terminal shows.  No thread
// and no back end: called from the writer thread, and tested on its own.
#pragma once

#include <memory>
#include <string>

#include "host/picture_change.h"
#include "host/picture_encoder.h"
#include "host/picture_form.h"
#include "host/picture_place.h"

namespace host {

class PictureWriter {
  public:
    explicit PictureWriter(const PictureForm& form);
    ~PictureWriter();
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // The libraries the form needs were there; else why not.
    bool usable() const { return why_not_.empty(); }
    const std::string& why_not() const { return why_not_; }
    const PictureForm& form() const { return form_; }
    bool image_kind() const { return form_.kind != PictureKind::symbols; }
    // Appends the bytes to `out`.
    void draw(const IndexedPicture& picture, const PicturePlace& place, std::string& out);
    // The terminal's screen was cleared: the next picture is drawn whole.
    void forget() { drawn_.forget(); }
    // Kitty images out of the pty: the terminal has taken the last one.
    bool last_image_taken() const { return encoder_ ? encoder_->last_image_taken() : true; }

  private:
    PictureForm form_;
    std::string why_not_;
    std::unique_ptr<PictureEncoder> encoder_;
    DrawnPicture drawn_;
};

} // namespace host
