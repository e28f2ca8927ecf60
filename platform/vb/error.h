#pragma once
// The language runtime's error object: a number, a description and where it came from.
// Platform calls throw it; the system's procedures catch it where they trap their errors.
#include "platform/win/error.h"

#include <QString>

namespace vb {

// The platform throws it as well (platform/win/error.h).
using Error = win::Error;

// Run-time error numbers of the language that callers test.
namespace err {
constexpr qint32 InvalidProcedureCall = 5;
constexpr qint32 Overflow = 6;
constexpr qint32 SubscriptOutOfRange = 9;
constexpr qint32 TypeMismatch = 13;
constexpr qint32 FileNotFound = 53;
constexpr qint32 FileAlreadyOpen = 55;
constexpr qint32 FileExists = 58;
constexpr qint32 PermissionDenied = 70;
constexpr qint32 PathFileAccess = 75;
constexpr qint32 PathNotFound = 76;
constexpr qint32 ObjectRequired = 424;
constexpr qint32 CannotCreateObject = 429;
constexpr qint32 ObjectVariableNotSet = 91;
constexpr qint32 KeyNotFound = 5;  // a collection asked for a key it lacks
constexpr qint32 DuplicateKey = 457;
}  // namespace err

// vbObjectError, the base of application-defined error numbers.
constexpr qint32 vbObjectError = static_cast<qint32>(0x80040000u);

}  // namespace vb
