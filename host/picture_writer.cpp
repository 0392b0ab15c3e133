/*
 * Chooses one encoder when the writer is built and sends each picture through it, together with
 * the record of the last one drawn.
 */
#include "host/picture_writer.h"

#include "host/iterm2_encoder.h"
#include "host/kitty_encoder.h"
#include "host/sixel_encoder.h"
#include "host/symbol_encoder.h"

namespace host {

namespace {

std::unique_ptr<PictureEncoder> encoder_for(const PictureForm& form, std::string& why_not) {
    switch (form.kind) {
    case PictureKind::kitty: return std::make_unique<KittyEncoder>(form.medium);
    case PictureKind::sixels: return std::make_unique<SixelEncoder>();
    case PictureKind::symbols: return std::make_unique<SymbolEncoder>(form.colours);
    case PictureKind::iterm2: break;
    }
    auto iterm2 = std::make_unique<Iterm2Encoder>();
    why_not = iterm2->why_not();
    // Only this kind can fail here; the null encoder makes draw append nothing.
    if (!why_not.empty()) return nullptr;
    return iterm2;
}

} // namespace

// why_not_ is declared before encoder_, so it is already constructed when encoder_for writes to
// it.
PictureWriter::PictureWriter(const PictureForm& form) : form_(form), encoder_(encoder_for(form, why_not_)) {}

PictureWriter::~PictureWriter() = default;

void PictureWriter::draw(const IndexedPicture& picture, const PicturePlace& place, std::string& out) {
    if (!encoder_ || !place.fits || picture.width <= 0 || picture.height <= 0) return;
    encoder_->draw(picture, place, drawn_, out);
    // Recorded after encoding, because the encoder needs the previous picture to compare with.
    drawn_.remember(picture, place);
}

} // namespace host
