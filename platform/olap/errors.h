#pragma once
// Error numbers of the local cube provider. Every failure is thrown as a vb::Error with one
// of these numbers and a description that names what failed, never a password.
#include "platform/vb/error.h"

namespace olap::err {

constexpr qint32 hr(quint32 v) { return static_cast<qint32>(v); }

// The source statement gave no rows: there is nothing to put in a cube.
constexpr qint32 NoData = hr(0x80040E14);
// The source database could not be opened or its statement failed.
constexpr qint32 SourceFailed = hr(0x80004005);
// The connection string, CREATE CUBE or INSERT INTO text cannot be read or does not fit together.
constexpr qint32 BadConnectionString = hr(0x80040E73);
constexpr qint32 BadDefinition = hr(0x80040E0C);
// The provider name is not among the usable ones.
constexpr qint32 ProviderNotFound = hr(0x800A0E7A);
// The cube file cannot be written, or opened, or is no cube file.
constexpr qint32 WriteFailed = hr(0x8003001D);
constexpr qint32 OpenFailed = hr(0x80030002);
constexpr qint32 BadCubeFile = hr(0x80030006);
// A query names no field, level, member or measure of the cube.
constexpr qint32 BadQuery = hr(0x80040E21);
// The connection is already open or not open.
constexpr qint32 ObjectOpen = hr(0x800A0E79);
// Server connections: the server refused the login (unknown user, wrong password, no right to
// enter the database); the server cannot be reached or a statement on it failed; the database
// does not exist or serves no cubes; the database has no cube of that name.
constexpr qint32 LoginFailed = hr(0x80040E4D);
constexpr qint32 ServerFailed = hr(0x80004005);
constexpr qint32 NoCatalog = hr(0x80040E19);
constexpr qint32 NoCube = hr(0x80040E37);
constexpr qint32 ObjectClosed = hr(0x800A0E78);

}  // namespace olap::err
