/*
 * Enumerations of the data layer, as plain integers that callers compare against and pass on. Most
 * are single choices. FieldAttributeEnum, RecordStatusEnum and adExecuteNoRecords are bit values
 * meant to be combined with |. The -1 "unspecified" members of several enums lie outside every
 * real choice of their enum, so they can mark a choice left open.
 */
#pragma once
// The enumerations of the data layer, with the numbers the system's code was written with.
#include <QtGlobal>

namespace ado {

enum ObjectStateEnum : int { adStateClosed = 0, adStateOpen = 1 };

enum CursorTypeEnum : int {
    adOpenUnspecified = -1, adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3,
};

enum LockTypeEnum : int {
    adLockUnspecified = -1, adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3, adLockBatchOptimistic = 4,
};

enum CursorLocationEnum : int { adUseServer = 2, adUseClient = 3 };

// Options of Recordset.Open, Connection.Execute and Command.CommandType.
enum CommandTypeEnum : int {
    adCmdUnspecified = -1, adCmdText = 1, adCmdTable = 2, adCmdStoredProc = 4, adCmdUnknown = 8,
    adCmdFile = 256, adCmdTableDirect = 512,
};
// A bit flag OR-ed into the options of Execute or Open; 0x80 (128) overlaps none of the
// CommandTypeEnum values 1, 2, 4, 8, 256 and 512, so the command type can still be read from the
// combined value.
constexpr long adExecuteNoRecords = 0x80;
constexpr long adOptionUnspecified = -1;

enum DataTypeEnum : int {
    adEmpty = 0, adSmallInt = 2, adInteger = 3, adSingle = 4, adDouble = 5, adCurrency = 6, adDate = 7,
    adBSTR = 8, adError = 10, adBoolean = 11, adVariant = 12, adDecimal = 14, adTinyInt = 16,
    adUnsignedTinyInt = 17, adBigInt = 20, adGUID = 72, adBinary = 128, adChar = 129, adWChar = 130,
    adNumeric = 131, adDBDate = 133, adDBTime = 134, adDBTimeStamp = 135, adVarChar = 200,
    adLongVarChar = 201, adVarWChar = 202, adLongVarWChar = 203, adVarBinary = 204, adLongVarBinary = 205,
};

// Each real member is a distinct bit, so a field's attributes are their OR, e.g. adFldUpdatable |
// adFldIsNullable = 0x24; adFldUnspecified (-1) has every bit set and is not meant to be combined.
enum FieldAttributeEnum : int {
    adFldUnspecified = -1, adFldMayDefer = 0x2, adFldUpdatable = 0x4, adFldUnknownUpdatable = 0x8,
    adFldFixed = 0x10, adFldIsNullable = 0x20, adFldMayBeNull = 0x40, adFldLong = 0x80, adFldRowID = 0x100,
    adFldKeyColumn = 0x8000,
};

enum EditModeEnum : int { adEditNone = 0, adEditInProgress = 1, adEditAdd = 2, adEditDelete = 4 };

// The negative members are markers, not record positions, so they cannot collide with a
// non-negative position.
enum PositionEnum : long { adPosUnknown = -1, adPosBOF = -2, adPosEOF = -3 };

enum PersistFormatEnum : int { adPersistADTG = 0, adPersistXML = 1 };

enum SearchDirectionEnum : int { adSearchForward = 1, adSearchBackward = -1 };

enum AffectEnum : int { adAffectCurrent = 1, adAffectGroup = 2, adAffectAll = 3 };

// adRecOK is 0, the absence of every other status bit; the others are distinct bits that may be
// combined.
enum RecordStatusEnum : int { adRecOK = 0, adRecNew = 1, adRecModified = 2, adRecDeleted = 4, adRecUnmodified = 8 };

enum StreamTypeEnum : int { adTypeBinary = 1, adTypeText = 2 };
enum SaveOptionsEnum : int { adSaveCreateNotExist = 1, adSaveCreateOverWrite = 2 };
enum StreamWriteEnum : int { adWriteChar = 0, adWriteLine = 1 };
// Negative markers passed where a count of characters or bytes to read would go.
enum StreamReadEnum : long { adReadAll = -1, adReadLine = -2 };

enum ParameterDirectionEnum : int {
    adParamUnknown = 0, adParamInput = 1, adParamOutput = 2, adParamInputOutput = 3, adParamReturnValue = 4,
};

}  // namespace ado
