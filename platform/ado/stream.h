#pragma once
// A stream of text or bytes in memory, as the old stream object: text is kept encoded in the
// stream's character set ("Unicode" = UTF-16 with byte order mark, "utf-8", "iso-8859-1",
// "us-ascii"), so characters the set lacks become "?" when written.
#include "platform/ado/constants.h"

#include <QByteArray>
#include <QString>

namespace ado {

class Stream {
public:
    void Open();
    void Close();
    ObjectStateEnum State() const { return m_open ? adStateOpen : adStateClosed; }

    StreamTypeEnum Type() const { return m_type; }
    void setType(StreamTypeEnum type);     // only at position 0
    QString Charset() const { return m_charset; }
    void setCharset(const QString& charset);  // throws InvalidArgument for a set not known here

    qint64 Position() const { return m_position; }
    void setPosition(qint64 position);
    qint64 Size() const { return m_bytes.size(); }
    void SetEOS();                          // cuts the stream at the position

    void WriteText(const QString& text, StreamWriteEnum options = adWriteChar);
    QString ReadText(long characters = adReadAll);
    void Write(const QByteArray& bytes);
    QByteArray Read(long bytes = -1);

    // adSaveCreateNotExist refuses an existing file (FileExists); adSaveCreateOverWrite replaces
    // it (written to a temporary file first, then renamed over it).
    void SaveToFile(const QString& path, SaveOptionsEnum options = adSaveCreateNotExist);
    void LoadFromFile(const QString& path);

    // The stream's bytes (all of them).
    const QByteArray& bytes() const { return m_bytes; }

private:
    void requireOpen(const char* operation) const;
    QByteArray encode(const QString& text) const;
    QString decode(const QByteArray& bytes) const;

    bool m_open = false;
    StreamTypeEnum m_type = adTypeText;
    QString m_charset = QStringLiteral("Unicode");
    QByteArray m_bytes;
    qint64 m_position = 0;
};

}  // namespace ado
