#pragma once

#include "core/Message.h"
#include "exchange/ServerUpload.h"

#include <cstdint>
#include <optional>

namespace lun7 {
class ProgramFolder;
namespace db {
class Connection;
}
} // namespace lun7

// The command that writes a copy of the ministry package and sends it to the
// statistics server: after the package's preconditions have passed (see
// OutputChecks.h), the package goes into the folder "SendData" beside the
// program and is posted from there; it stays there whatever the server says.
namespace lun7::output {

// The folder of the copies sent, beside the program.
inline constexpr const char* kSendFolder = "SendData";

// The package is not where it was just written.
inline constexpr const char* kSendPackageMissing =
    "Ошибка отправки выходного файла на сервер.\n\rНе найден выходной файл.";

// The server to send to, or the message (kNoUploadHost) when the
// installation names none: asked before anything is checked or written.
struct UploadTarget {
    std::string url;
    std::string host;
    std::optional<Message> refusal;
};
UploadTarget uploadTarget(db::Connection& conn);

// Writes the ministry package of the head of the chosen institution into
// folder/SendData (made when missing) and returns the request that posts it,
// or the refusal (kSendPackageMissing, caption "Сообщение") when the archive
// is not there afterwards. Errors of the writer propagate.
struct PackageToSend {
    exchange::UploadRequest request;
    std::optional<Message> refusal;
};
PackageToSend writePackageToSend(const ProgramFolder& folder, db::Connection& conn,
                                 std::int64_t chosenInstitution, const std::string& url);

} // namespace lun7::output
