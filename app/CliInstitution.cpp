#include "CliOptions.h"

namespace lun7::cli {

void addInstitutionCommands(CommandTable&) {}

} // namespace lun7::cli
