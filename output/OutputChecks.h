#pragma once

#include "control/ControlModel.h"
#include "core/Message.h"

#include <cstdint>
#include <optional>

namespace lun7::db {
class Connection;
}

// What must hold before an output package is written: the ministry package
// (exchange::writeMinistryPackage) and the package a branch carries to its
// head institution (exchange::writeBranchPackage). Each check ends with the
// control of every institution with data, so no package leaves with a fault
// the control would find; a refusal is told to the user in the window
// "Сообщение" with a warning icon.
namespace lun7::output {

using control::ControlProgress;

struct OutputCheck {
    enum class Outcome {
        Passed,   // the package may be written
        Refused,  // message says why; nothing is to be written
        Cancelled // the user stopped the control run: no package, no message
    };
    Outcome outcome = Outcome::Passed;
    // The refusal, for the window "Сообщение" with a warning icon.
    std::optional<Message> message;
    // The refusal comes from the protocol: the caller shows the protocol of
    // every institution (the stored query kAllProtocolQuery with the form) in
    // the protocol panel.
    bool showAllProtocol = false;

    bool passed() const { return outcome == Outcome::Passed; }
};

// The ministry package of the head institution, the PARENT_ID of the
// institution chosen in the main window, for the form:
// 1. the head has data in its own columns GR3..GR17: a row of T_DATA of the
//    head and the form (classifier rows included) whose GR3 + ... + GR17 is
//    more than 0, an empty cell emptying the sum (kNoHeadData);
// 2. every section T_SECTION marks InRep has such a row of the head, its sum
//    taken over GR3..GR28 (kSectionsNotFilled followed by the NAME_SHORT of
//    those that have none, in section order, joined by ", ");
// 3. the control of every institution with data (control::runControlForAll:
//    T_ERROR emptied and filled by each institution in ID order), progress
//    told before each one; a cancel leaves T_ERROR as it was (Cancelled);
// 4. T_ERROR holds no entry of the form (kMinistryProtocolFaults, and the
//    protocol of all institutions to show).
// All four see one state of the database: they run in one transaction.
OutputCheck checkMinistryPackage(db::Connection& conn, std::int64_t chosenInstitution, int form,
                                 const ControlProgress& progress = {});

// The branch package for the head institution, for the form:
// 1. some institution has data: a row of the form (classifier rows included)
//    whose GR3 + ... + GR28 is more than 0 (kNoBranchData); no section is
//    required;
// 2. the control of every institution with data, as step 3 above;
// 3. T_ERROR holds no entry of the form (kBranchProtocolFaults, and the
//    protocol of all institutions to show).
OutputCheck checkBranchPackage(db::Connection& conn, int form,
                               const ControlProgress& progress = {});

// The stored query of the protocol of every institution (parameter :ID_FORM).
inline constexpr const char* kAllProtocolQuery = "Q_Err_Rep_All_OU";

// The refusals. A line break in them is LF followed by CR, as the window
// shows them.
inline constexpr const char* kNoHeadData =
    "Данные для Оргтекс не формируются.\n\r"
    "Отсутствуют данные по головному образовательному учреждению.";
inline constexpr const char* kSectionsNotFilled =
    "Данные для Оргтекс не формируются.\n\r"
    "Не заполнены следующие разделы по головному образовательному учреждению:\n\r";
inline constexpr const char* kMinistryProtocolFaults =
    "Данные для Оргтекс не формируются.\n\rНаличие ошибок в протоколе контроля.";
inline constexpr const char* kNoBranchData =
    "Данные для головного образовательного учреждения не формируются.\n\r"
    "Отсутствуют данные по филиалу(ам).";
inline constexpr const char* kBranchProtocolFaults =
    "Данные для головного образовательного учреждения не формируются.\n\r"
    "Наличие ошибок в протоколе контроля.";

} // namespace lun7::output
