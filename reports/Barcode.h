#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// QR codes for the printed form: the text becomes a square of dark and light
// modules that the drawing code paints as squares, so the symbol stays sharp
// at any resolution, on paper and in PDF.
namespace lun7::reports {

// The modules of a QR code, row by row from the top left; the quiet zone is
// not among them.
struct QrSymbol {
    int size = 0; // modules per side
    std::vector<unsigned char> modules;

    bool dark(int row, int column) const {
        return modules[static_cast<std::size_t>(row * size + column)] != 0;
    }
};

// Light modules a reader needs around the symbol.
inline constexpr int kQrQuietZone = 4;

class BarcodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Encodes the text's bytes (UTF-8 as it stands) as a QR code with error
// correction level M, in the smallest version that holds it. Throws
// BarcodeError with the encoder's reason when the text does not fit a symbol.
QrSymbol encodeQr(const std::string& text);

} // namespace lun7::reports
