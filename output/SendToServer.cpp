/*
 * Finds the upload server stored in the database and writes the ministry package into SendData,
 * along with the request that posts it. Each returns a refusal message instead of throwing for the
 * cases the clerk can act on.
 */
#include "SendToServer.h"

#include "core/ProgramFolder.h"
#include "exchange/PackageWriter.h"
#include "schema/Domains.h"

#include <filesystem>
#include <stdexcept>

namespace lun7::output {

UploadTarget uploadTarget(db::Connection& conn) {
    UploadTarget target;
    target.host = exchange::uploadHost(conn);
    // With no host there is no URL; the caller stops on the refusal.
    if (target.host.empty()) {
        target.refusal = Message{Message::Icon::Warning, "Сообщение", exchange::kNoUploadHost};
        return target;
    }
    target.url = exchange::uploadUrl(target.host);
    return target;
}

PackageToSend writePackageToSend(const ProgramFolder& folder, db::Connection& conn,
                                 std::int64_t chosenInstitution, const std::string& url) {
    const std::filesystem::path sendFolder = folder.file(kSendFolder);
    std::error_code error;
    // An existing SendData is not an error: std::filesystem reports one only when the folder
    // cannot be made.
    std::filesystem::create_directory(sendFolder, error);
    if (error)
        throw std::runtime_error("Не удалось создать папку " + sendFolder.string() + ": " +
                                 error.message());
    const std::int64_t head = exchange::headOf(conn, chosenInstitution);
    const exchange::PackageResult written =
        exchange::writeMinistryPackage(conn, head, schema::kFormId, sendFolder);
    PackageToSend result;
    result.request.url = url;
    result.request.file = sendFolder / (written.reportName + ".zip");
    result.request.headId = head;
    // The request keeps the path even when the file is missing; the refusal tells the caller not
    // to post it.
    if (!std::filesystem::is_regular_file(result.request.file))
        result.refusal = Message{Message::Icon::Error, "Сообщение", kSendPackageMissing};
    return result;
}

} // namespace lun7::output
