#pragma once
// Report target 4: the partner time-billing service or QuickBooks. Reads the partner
// settings (tblQDData of the file database in the database folder) and, for the service
// (ServerName "0" or empty), uploads every row of the report record set on its own: one
// request per row, and a row the service accepted is stamped at once (through stamp, when
// given) before the next request goes out. It writes a result code into intResult (1
// uploaded, 4 refused for lack of authorisation, 6 a meta value of list 1 or 2 is not a
// value of the common list; no value: not handled) and reads strMeta1 to strMeta3,
// dteStartDate, intHours, strPerson, strBody and strSubject.
//
// Both roads keep the report journal (reportjournal.h) of the row in flight, so that a
// program that ends between the answer and the report date sends nothing twice unnoticed.
// A row that was sent but got no answer (Cancel, time-out, lost connection, the program
// ended) may have reached the service, which this protocol cannot tell: it stays unreported
// and is never sent again on the program's own; the delivery stops and the message names
// the row, and the next report asks the user whether to send it again or take it as sent. A service that cannot be reached stops the delivery with a message;
// the program goes on.
//
// For QuickBooks (ServerName "1": the company file named by QZLocation on this computer;
// "2": through the remote data sharing server) every row is posted as one time entry of the
// person UserID with a reference of its own (ExternalGUID), and a row the accounting program
// accepted is stamped before the next request; a row whose answer never came is looked up
// in the company by its reference at the next reading or report. A refused row shows the status text and keeps no result. A company file that is
// not open, or a server that cannot be reached, stops the delivery before any row; a server
// that goes away during the delivery stops it at that row. Any other ServerName is a
// set-up fault: the user is told and no row is touched.
#include <memory>

namespace ado {
class Recordset;
}

namespace hl {

struct RowStamp;

void subSendToQD(const std::shared_ptr<ado::Recordset>& rs, const RowStamp* stamp = nullptr);

// Releases the client that a stopped delivery kept for the next one (program end; tests).
void subReleaseQDClient();

}  // namespace hl
