#pragma once
// The error reporter: turns the error record into one framed trace message.
#include <cstdint>
#include <string>

namespace Lib_Tools_Data_Upload {

void TraceLogErreur(std::int16_t NoZone, std::string sSource);

// Every NUL, line feed and carriage return becomes a space, one for one.
std::string NettoieTexte(std::string sTexte);

// Clears the reporter's private record (busy flag and previous report).
void ResetErrorReporter();

// Whether a report is being made right now (for tests).
bool ErrorReporterBusyForTests();

}  // namespace Lib_Tools_Data_Upload
