#include "Barcode.h"

#include <memory>
#include <zint.h>

namespace lun7::reports {

QrSymbol encodeQr(const std::string& text) {
    const std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(),
                                                                          &ZBarcode_Delete);
    if (!symbol)
        throw BarcodeError("не хватает памяти для штрихкода");
    symbol->symbology = BARCODE_QRCODE;
    symbol->input_mode = DATA_MODE;
    symbol->option_1 = 2; // error correction level M: 15 % of the symbol may be lost
    const int rc =
        ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    if (rc >= ZINT_ERROR)
        throw BarcodeError(symbol->errtxt);
    QrSymbol qr;
    qr.size = symbol->width;
    qr.modules.resize(static_cast<std::size_t>(qr.size * qr.size));
    // The encoder keeps a row's modules as bits, the first module in the
    // lowest bit of the first byte.
    for (int r = 0; r < symbol->rows; ++r)
        for (int c = 0; c < symbol->width; ++c)
            qr.modules[static_cast<std::size_t>(r * qr.size + c)] =
                (symbol->encoded_data[r][c >> 3] >> (c & 7)) & 1;
    return qr;
}

} // namespace lun7::reports
