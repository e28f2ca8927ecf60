#pragma once
// Record sets in and out of XML text, in the rowset format that record sets are saved in.
// Two roads use it: the XML copies of the common settings (written by the common settings
// program, read back from a folder or a web server by a web-target client) and the report
// to a web server.
//
// Files are written in UTF-8 and say so in their XML declaration; files of the older
// writer, in ISO 8859-1 without a declaration, are read as well.
#include <QDomDocument>
#include <QString>
#include <memory>

namespace ado {
class Recordset;
}

namespace hl {

// A record set read from XML text: open when the text holds a saved record set; not open
// (but there) when the text is empty; nullptr when the text is something else (an error
// page, say). Reports nothing.
std::shared_ptr<ado::Recordset> fncXMLToRecordset(const QString& xml);

// Writes a record set as an XML file (UTF-8), replacing a file already there. Failures go
// to the central error report.
void subSaveADRToXML(ado::Recordset& rs, const QString& path);

// The record set as an XML document. Failures go to the central error report (and give an
// empty document where the report returns).
QDomDocument fncADRToXMLDom(ado::Recordset& rs);

// The answer of a GET of an http(s) address, or the text of a local file (a path or a file:
// address). The empty text when the request failed; then failure (when given) says why,
// naming the address. An answer with an error status also counts as a failure, though its
// text is returned. Reports nothing.
QString fncGetURLText(const QString& address, QString* failure = nullptr);

// fncXMLToRecordset of fncGetURLText: not open when the address could not be read, nullptr
// when the answer is no saved record set. failure (when given) says why, naming the address.
std::shared_ptr<ado::Recordset> fncRecordsetFromURL(const QString& address, QString* failure = nullptr);

// The text of XML file bytes: by a byte order mark, else by the encoding its declaration
// names, else UTF-8, else (bytes that are no UTF-8, as the older writer left them)
// ISO 8859-1.
QString fncXMLBytesToText(const QByteArray& bytes);

}  // namespace hl
