// lun7cli config and upload: the installation's settings, and the copy of
// the ministry package sent to the statistics server as the program's
// command sends it.
#include "CliOptions.h"
#include "core/ProgramFolder.h"
#include "exchange/ServerUpload.h"
#include "institution/Installation.h"
#include "output/OutputChecks.h"
#include "output/SendToServer.h"
#include "schema/Domains.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace lun7::cli {

namespace {

// A message of the logic as one text for a terminal: the windows' CR goes.
std::string plain(std::string text) {
    // Removes every CR, not only those of CR LF pairs.
    std::erase(text, '\r');
    return text;
}

// The settings lun7cli can read and write.
constexpr std::string_view kSettings[] = {exchange::kUploadHostSetting};

// Returns the name unchanged when it is one of kSettings and refuses any other; get and set call
// it only to check the word.
std::string settingName(const std::string& name) {
    if (std::find(std::begin(kSettings), std::end(kSettings), name) == std::end(kSettings))
        throw UsageError("config: нет параметра " + name +
                         " (есть: " + std::string(exchange::kUploadHostSetting) + ")");
    return name;
}

int cmdConfig(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    // Taking all positionals marks every word read, so checkAllUsed refuses only "--" options,
    // none of which config reads.
    const std::vector<std::string>& words = opts.positionals();
    opts.checkAllUsed();
    Installation installation(folder);
    installation.reconnect();
    db::Connection& conn = installation.connection();
    if (words.size() == 2 && words[0] == "get") {
        settingName(words[1]);
        out << exchange::uploadHost(conn) << "\n";
        return 0;
    }
    if (words.size() == 3 && words[0] == "set") {
        settingName(words[1]);
        try {
            // A value setUploadHost refuses becomes a plain runtime_error, not Refused, with its
            // CRs removed.
            exchange::setUploadHost(conn, words[2]);
        } catch (const std::invalid_argument& refused) {
            throw std::runtime_error(plain(refused.what()));
        }
        return 0;
    }
    throw UsageError("config: нужно config get ПАРАМЕТР или config set ПАРАМЕТР ЗНАЧЕНИЕ");
}

// The steps run in order and each can stop the upload before anything is sent: the institution
// must exist, the server target must be set, the ministry package must pass its checks, and the
// package must be written before it is posted.
int cmdUpload(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const std::int64_t institution = integerOption(opts, "institution");
    opts.checkAllUsed();
    Installation installation(folder);
    installation.reconnect();
    db::Connection& conn = installation.connection();
    checkInstitution(conn, institution);

    const output::UploadTarget target = output::uploadTarget(conn);
    if (target.refusal)
        throw std::runtime_error(plain(target.refusal->text));
    const output::OutputCheck check =
        output::checkMinistryPackage(conn, institution, schema::kFormId);
    if (!check.passed()) {
        // When the check asks for the whole protocol, it is printed to out before the refusal, so
        // the user sees the failed entries.
        if (check.showAllProtocol)
            printProtocol(conn, out);
        // A failed check with no message is refused with an empty text.
        throw Refused(plain(check.message ? check.message->text : std::string()));
    }
    const output::PackageToSend package =
        output::writePackageToSend(folder, conn, institution, target.url);
    if (package.refusal)
        throw std::runtime_error(plain(package.refusal->text));

    exchange::UploadClient client;
    // The proxy comes from the system setting for the server's host.
    client.useProxy(exchange::systemProxySetting(target.host));
    exchange::UploadProgress progress;
    const exchange::UploadOutcome outcome = client.post(package.request, progress);
    // No answer at all, any kind but Answered, is an error rather than a refusal.
    if (outcome.kind != exchange::UploadOutcome::Kind::Answered)
        throw std::runtime_error(plain(outcome.failure.text));
    const Message answer = exchange::answerMessage(outcome.answer);
    const std::optional<int> status = exchange::answerStatus(outcome.answer);
    // An answer without a status is an error; a non-zero status is the server's refusal; only
    // status 0 is accepted and prints the archive's path and the answer.
    if (!status)
        throw std::runtime_error(plain(answer.text));
    if (*status != 0)
        throw Refused(plain(answer.text));
    out << package.request.file.string() << "\n" << plain(answer.text) << "\n";
    return 0;
}

} // namespace

void addUploadCommands(CommandTable& table) {
    // Neither command declares flags; config reads its words as positionals.
    table.insert({
        {"config",
         {"config get upload-host | config set upload-host ИМЯ[:ПОРТ]",
          "адрес сервера, на который отправляется копия выходного файла (хранится в БД); "
          "пустое значение ('') удаляет его",
          cmdConfig}},
        {"upload",
         {"upload --institution ID",
          "копия выходного файла, как по команде программы: условия и контроль, пакет "
          "головного учреждения ID в папку SendData, отправка на сервер (config upload-host; "
          "прокси - из http_proxy); печатает путь архива и ответ сервера; код 0 - принято, "
          "1 - отказ (условия или ответ сервера, сообщение в stderr), 2 - ошибка",
          cmdUpload}},
    });
}

} // namespace lun7::cli
