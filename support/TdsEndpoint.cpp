#include "TdsEndpoint.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Packet types
constexpr std::uint8_t SqlBatchPacket = 0x01;
constexpr std::uint8_t RpcPacket = 0x03;
constexpr std::uint8_t ReplyPacket = 0x04;
constexpr std::uint8_t AttentionPacket = 0x06;
constexpr std::uint8_t TransactionManagerPacket = 0x0E;
constexpr std::uint8_t Login7Packet = 0x10;
constexpr std::uint8_t PreloginPacket = 0x12;
constexpr std::uint8_t EndOfMessage = 0x01;

// Tokens
constexpr std::uint8_t ReturnStatusToken = 0x79;
constexpr std::uint8_t ColMetadataToken = 0x81;
constexpr std::uint8_t ErrorToken = 0xAA;
constexpr std::uint8_t InfoToken = 0xAB;
constexpr std::uint8_t ReturnValueToken = 0xAC;
constexpr std::uint8_t RowToken = 0xD1;
constexpr std::uint8_t LoginAckToken = 0xAD;
constexpr std::uint8_t EnvChangeToken = 0xE3;
constexpr std::uint8_t DoneToken = 0xFD;
constexpr std::uint8_t DoneProcToken = 0xFE;
constexpr std::uint8_t DoneInProcToken = 0xFF;

// Bits of a DONE token's status, joined with |. DoneMore promises the client another token stream
// after this one, so the last DONE of a reply must not carry it.
constexpr std::uint16_t DoneMore = 0x0001;
constexpr std::uint16_t DoneError = 0x0002;
constexpr std::uint16_t DoneCount = 0x0010;
constexpr std::uint16_t DoneAttention = 0x0020;

// INTN, the type of the result columns and of the prepared handle.
constexpr std::uint8_t IntNType = 0x26;

// ENVCHANGE types
constexpr std::uint8_t EnvDatabase = 1;
constexpr std::uint8_t EnvLanguage = 2;
constexpr std::uint8_t EnvPacketSize = 4;
constexpr std::uint8_t EnvCollation = 7;
constexpr std::uint8_t EnvBeginTransaction = 8;
constexpr std::uint8_t EnvCommitTransaction = 9;
constexpr std::uint8_t EnvRollbackTransaction = 10;

// From this version on the layouts differ: requests begin with ALL_HEADERS, row counts take 8
// bytes instead of 4, and user types and error line numbers take 4 instead of 2. The token
// builders and readers compare the login's version with it.
constexpr std::uint32_t Tds72 = 0x72090002;
// The size that login() announces and send() cuts its packets to; the two must agree.
constexpr std::uint32_t DefaultPacketSize = 4096;

const QString EndpointName = QStringLiteral("TDSTEST");

// Latin1_General_CI_AS: LCID 0x0409 with case-insensitive, accent-sensitive
// flags and sort id 0x34.
const QByteArray ServerCollation = QByteArray::fromHex("0904d00034");

// Thrown by Reader and caught in TdsSession::run(), where it ends the connection without a reply.
struct ShortMessage : std::runtime_error
{
    ShortMessage() : std::runtime_error("message shorter than its lengths say") {}
};

// Reads a message front to back; every read past the end throws ShortMessage.
class Reader
{
  public:
    // Keeps a reference, so the byte array must outlive the reader. The start position is not
    // checked here: one beyond the end throws at the first read, even a read of no bytes.
    explicit Reader(const QByteArray &data, qsizetype at = 0) : m_data(data), m_at(at) {}

    qsizetype at() const { return m_at; }
    std::uint8_t peek() const
    {
        if (atEnd())
            throw ShortMessage();
        return std::uint8_t(m_data[m_at]);
    }
    bool atEnd() const { return m_at >= m_data.size(); }
    void seek(qsizetype at)
    {
        // The position just behind the last byte is allowed; it is where a message that has been
        // read whole ends.
        if (at < 0 || at > m_data.size())
            throw ShortMessage();
        m_at = at;
    }

    QByteArray bytes(qsizetype n)
    {
        if (n < 0 || m_at + n > m_data.size())
            throw ShortMessage();
        const QByteArray b = m_data.mid(m_at, n);
        m_at += n;
        return b;
    }
    // The multi-byte readers are built on bytes(), so its range check covers them too.
    std::uint8_t u8() { return std::uint8_t(bytes(1)[0]); }
    std::uint16_t u16le()
    {
        const QByteArray b = bytes(2);
        // The casts come before the shift because char may be signed: a byte such as 0xF0 would
        // otherwise spread its sign over the upper bits.
        return std::uint16_t(std::uint8_t(b[0]) | std::uint8_t(b[1]) << 8);
    }
    std::uint16_t u16be()
    {
        const QByteArray b = bytes(2);
        return std::uint16_t(std::uint8_t(b[0]) << 8 | std::uint8_t(b[1]));
    }
    std::uint32_t u32le()
    {
        // The low half is read in a statement of its own, since C++ does not fix the order in
        // which the operands of | are evaluated. The bytes 02 00 09 72 give 0x0002 first, then
        // 0x7209, together 0x72090002.
        const std::uint32_t lo = u16le();
        return lo | std::uint32_t(u16le()) << 16;
    }
    std::uint64_t u64le()
    {
        const std::uint64_t lo = u32le();
        return lo | std::uint64_t(u32le()) << 32;
    }
    QString utf16(qsizetype chars)
    {
        const QByteArray b = bytes(chars * 2);
        return fromUtf16(b);
    }
    // The length prefix counts UTF-16 units, not bytes: a prefix of 3 is followed by 6 bytes.
    QString bVarchar() { return utf16(u8()); }
    QString usVarchar() { return utf16(u16le()); }

    static QString fromUtf16(const QByteArray &b)
    {
        // An odd last byte is left out, as the size is halved downwards.
        QString s(b.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < s.size(); ++i)
            s[i] = QChar(std::uint16_t(std::uint8_t(b[2 * i]) | std::uint8_t(b[2 * i + 1]) << 8));
        return s;
    }

  private:
    const QByteArray &m_data;
    qsizetype m_at;
};

// Builds a message back to front of Reader: each call appends and returns the writer, so that a
// token reads as one chain. Length prefixes are cast to their width without a check, so a text
// given to bVarchar() must have at most 255 units, and bytes given to bVarbyte() at most 255.
class Writer
{
  public:
    Writer &u8(std::uint8_t v)
    {
        m_data.append(char(v));
        return *this;
    }
    // The value 0x1234 goes out as 34 12 here and as 12 34 from u16be(). Token contents are mostly
    // little-endian, packet headers and PRELOGIN offsets big-endian.
    Writer &u16le(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Writer &u16be(std::uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
    Writer &u32le(std::uint32_t v) { return u16le(v & 0xFFFF).u16le(v >> 16); }
    Writer &u32be(std::uint32_t v) { return u16be(v >> 16).u16be(v & 0xFFFF); }
    Writer &u64le(std::uint64_t v) { return u32le(v & 0xFFFFFFFF).u32le(v >> 32); }
    Writer &bytes(const QByteArray &b)
    {
        m_data.append(b);
        return *this;
    }
    Writer &utf16(const QString &s)
    {
        for (const QChar c : s)
            u16le(c.unicode());
        return *this;
    }
    Writer &bVarchar(const QString &s) { return u8(std::uint8_t(s.size())).utf16(s); }
    Writer &usVarchar(const QString &s) { return u16le(std::uint16_t(s.size())).utf16(s); }
    Writer &bVarbyte(const QByteArray &b) { return u8(std::uint8_t(b.size())).bytes(b); }

    const QByteArray &data() const { return m_data; }

  private:
    QByteArray m_data;
};

// A token whose body follows a USHORT length.
QByteArray lengthToken(std::uint8_t token, const QByteArray &body)
{
    // The length counts the body alone, without the token byte and the length field, and must fit
    // 16 bits.
    Writer w;
    w.u8(token).u16le(std::uint16_t(body.size())).bytes(body);
    return w.data();
}

QByteArray envChange(std::uint8_t type, const QString &newValue, const QString &oldValue)
{
    // Text values are counted in characters; envChangeBytes() is the form for binary values such
    // as collations and transaction ids, counted in bytes.
    Writer body;
    body.u8(type).bVarchar(newValue).bVarchar(oldValue);
    return lengthToken(EnvChangeToken, body.data());
}

QByteArray envChangeBytes(std::uint8_t type, const QByteArray &newValue, const QByteArray &oldValue)
{
    Writer body;
    body.u8(type).bVarbyte(newValue).bVarbyte(oldValue);
    return lengthToken(EnvChangeToken, body.data());
}

QByteArray errorToken(std::uint32_t number, std::uint8_t state, std::uint8_t severity,
                      const QString &text, std::uint32_t tdsVersion,
                      std::uint8_t token = ErrorToken)
{
    // INFO has the same layout as ERROR, so the caller may pass InfoToken for a message that is no
    // error. The server name is the endpoint's and the procedure name is empty.
    Writer body;
    body.u32le(number).u8(state).u8(severity).usVarchar(text).bVarchar(EndpointName).bVarchar({});
    // The line number is 1 throughout; only its width depends on the version.
    if (tdsVersion >= Tds72)
        body.u32le(1);
    else
        body.u16le(1);
    return lengthToken(token, body.data());
}

QByteArray doneToken(std::uint8_t token, std::uint16_t status, std::uint32_t tdsVersion,
                     std::uint64_t rowCount = 0)
{
    // The 16 bits after the status are the current command, sent as 0. The whole token takes 13
    // bytes from TDS 7.2 on and 9 before, and a client that expects the other width loses its
    // place in the stream.
    Writer w;
    w.u8(token).u16le(status).u16le(0);
    if (tdsVersion >= Tds72)
        w.u64le(rowCount);
    else
        w.u32le(std::uint32_t(rowCount));
    return w.data();
}

// UserType and Flags of a column or a returned value: nullable, read-only.
void columnHead(Writer &w, std::uint32_t tdsVersion)
{
    // The user type, 4 bytes or 2 by version, followed by 2 bytes of flags.
    if (tdsVersion >= Tds72)
        w.u32le(0);
    else
        w.u16le(0);
    w.u16le(0x0001);
}

// A result of INT columns: COLMETADATA, then a ROW per row.
QByteArray intResult(const QStringList &names, const QList<QList<qint32>> &rows,
                     std::uint32_t tdsVersion)
{
    // Each row must hold as many values as there are names; this is not checked, and the client
    // counts on it, because a ROW token carries no length of its own.
    Writer w;
    w.u8(ColMetadataToken).u16le(std::uint16_t(names.size()));
    for (const QString &name : names) {
        columnHead(w, tdsVersion);
        // The 4 is the largest length of the column, which makes INTN a 32-bit integer.
        w.u8(IntNType).u8(4).bVarchar(name);
    }
    for (const QList<qint32> &row : rows) {
        // Every value has its own length byte before it. A row with the single value 7 is D1 04 07
        // 00 00 00.
        w.u8(RowToken);
        for (const qint32 v : row)
            w.u8(4).u32le(std::uint32_t(v));
    }
    return w.data();
}

QByteArray returnStatus(qint32 status)
{
    Writer w;
    w.u8(ReturnStatusToken).u32le(std::uint32_t(status));
    return w.data();
}

// An INT output parameter's value, as sp_prepare returns its handle.
QByteArray returnIntValue(std::uint16_t ordinal, const QString &name, qint32 value,
                          std::uint32_t tdsVersion)
{
    // Neither this token nor RETURNSTATUS carries an overall length, so the fields must be exactly
    // those the version expects.
    Writer w;
    w.u8(ReturnValueToken).u16le(ordinal).bVarchar(name).u8(0x01); // an output parameter
    columnHead(w, tdsVersion);
    // The type with its largest length, then the actual length, then the value.
    w.u8(IntNType).u8(4).u8(4).u32le(std::uint32_t(value));
    return w.data();
}

// The statements of a text, split at ';' outside quotes and brackets.
QStringList statementsOf(const QString &text)
{
    QStringList parts;
    QString current;
    // Holds the character that closes the open quote or bracket, or null outside of one. A doubled
    // quote closes and opens again at once, so in 'it''s; so' the semicolon still counts as
    // quoted.
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'[') {
            quote = u']';
        } else if (c == u';') {
            // Empty statements are dropped: "a;; b;" gives "a" and "b". The statements come out
            // trimmed, which the patterns in runStatement() rely on with their ^ and $.
            if (!current.trimmed().isEmpty())
                parts.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        parts.append(current.trimmed());
    return parts;
}

QString unbracketed(QString name)
{
    name = name.trimmed();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    return name;
}

// The table a statement names, without schema and brackets.
QString lastPart(const QString &qualified)
{
    // "dbo.[Users]" gives "Users". Without a dot, split() returns the whole name as its one part,
    // so there is always a last one.
    return unbracketed(qualified.split(u'.').constLast());
}

QString procedureName(std::uint16_t id)
{
    // Indexed by the procedure id, with an empty entry for the unused 0: id 10 is sp_executesql,
    // id 13 sp_prepexec. A new name can go only at the place its id gives it.
    static const char *const names[] = {"",
                                        "sp_cursor",
                                        "sp_cursoropen",
                                        "sp_cursorprepare",
                                        "sp_cursorexecute",
                                        "sp_cursorprepexec",
                                        "sp_cursorunprepare",
                                        "sp_cursorfetch",
                                        "sp_cursoroption",
                                        "sp_cursorclose",
                                        "sp_executesql",
                                        "sp_prepare",
                                        "sp_execute",
                                        "sp_prepexec",
                                        "sp_prepexecrpc",
                                        "sp_unprepare"};
    if (id >= 1 && id < std::size(names))
        return QString::fromLatin1(names[id]);
    return QStringLiteral("procedure #%1").arg(id);
}

QString isolationName(std::uint8_t level)
{
    switch (level) {
    case 0:
        return QStringLiteral("no change");
    case 1:
        return QStringLiteral("READ UNCOMMITTED");
    case 2:
        return QStringLiteral("READ COMMITTED");
    case 3:
        return QStringLiteral("REPEATABLE READ");
    case 4:
        return QStringLiteral("SERIALIZABLE");
    case 5:
        return QStringLiteral("SNAPSHOT");
    }
    return QStringLiteral("level %1").arg(level);
}

// Carries the type byte to readRpc(), which puts it into the statement's note. The value's length
// cannot be known without knowing the type, so reading cannot go on behind it.
struct UnknownType : std::runtime_error
{
    explicit UnknownType(std::uint8_t type) : std::runtime_error("type"), type(type) {}
    std::uint8_t type;
};

// Reads a PLP value (the MAX types): total length, then chunks up to a zero one.
QVariant plpValue(Reader &r, bool unicode)
{
    // All bits set in the total mean NULL, and then no chunks follow. Any other total is not used;
    // the chunk lengths alone decide where the value ends.
    const std::uint64_t total = r.u64le();
    if (total == ~std::uint64_t(0))
        return {};
    QByteArray data;
    for (;;) {
        const std::uint32_t chunk = r.u32le();
        if (chunk == 0)
            break;
        data += r.bytes(chunk);
    }
    // Converted only once the chunks are joined, since a chunk may end between the two bytes of a
    // UTF-16 unit.
    return unicode ? QVariant(Reader::fromUtf16(data)) : QVariant(data);
}

// Turns up to 8 bytes into a signed number. FE FF gives 0xFFFE; its top bit is set, so the bits
// from 16 up are filled with ones and the result is -2. Eight bytes already fill the value, and
// shifting by 64 bits would be undefined, so they skip that step. No bytes give 0.
qlonglong littleEndian(const QByteArray &b)
{
    qulonglong v = 0;
    for (qsizetype i = b.size() - 1; i >= 0; --i)
        v = v << 8 | std::uint8_t(b[i]);
    if (!b.isEmpty() && b.size() < 8 && (std::uint8_t(b.back()) & 0x80))
        v |= ~qulonglong(0) << (8 * b.size()); // sign-extend
    return qlonglong(v);
}

// One RPC parameter's TYPE_INFO and value.
void readTypedValue(Reader &r, TdsParameter &p)
{
    // Each branch must consume exactly the bytes of its type, since the next parameter starts
    // right behind. Integers become numbers, Unicode text a QString, and other values stay raw
    // bytes; NULL is an invalid QVariant throughout.
    const std::uint8_t type = r.u8();
    p.wireType = type;
    // Fixed-size types have no length on the wire and so cannot be NULL.
    auto fixed = [&](const char *name, int size, bool integer) {
        p.typeName = QString::fromLatin1(name);
        const QByteArray b = r.bytes(size);
        p.value = integer ? QVariant(littleEndian(b)) : QVariant(b);
    };
    // For types with a one-byte length: first the largest size, then the actual one, where 0 means
    // NULL.
    auto byteLen = [&](const char *name, bool integer) {
        const std::uint8_t max = r.u8();
        p.typeName = QStringLiteral("%1(%2)").arg(QString::fromLatin1(name)).arg(max);
        const std::uint8_t len = r.u8();
        if (len == 0) {
            p.value = QVariant();
            return;
        }
        const QByteArray b = r.bytes(len);
        p.value = integer ? QVariant(littleEndian(b)) : QVariant(b);
    };
    // For types with a two-byte length. A largest size of 0xFFFF marks a MAX type, whose value
    // comes in chunks; otherwise an actual length of 0xFFFF means NULL, while 0 is an empty value.
    auto shortLen = [&](const char *name, bool collation, bool unicode) {
        const std::uint16_t max = r.u16le();
        // The collation takes 5 bytes and stands between the type's size and the value, so it must
        // be skipped before the length is read.
        if (collation)
            r.bytes(5);
        // The wire size is in bytes, the name gives characters: 8000 for a Unicode type becomes
        // NVARCHAR(4000).
        const QString size =
            max == 0xFFFF ? QStringLiteral("MAX") : QString::number(unicode ? max / 2 : max);
        p.typeName = QStringLiteral("%1(%2)").arg(QString::fromLatin1(name), size);
        if (max == 0xFFFF) {
            p.value = plpValue(r, unicode);
            return;
        }
        const std::uint16_t len = r.u16le();
        if (len == 0xFFFF) {
            p.value = QVariant();
            return;
        }
        const QByteArray b = r.bytes(len);
        p.value = unicode ? QVariant(Reader::fromUtf16(b)) : QVariant(b);
    };
    // The old large-object types: 4-byte lengths, with 0xFFFFFFFF for NULL.
    auto longLen = [&](const char *name, bool collation, bool unicode) {
        r.u32le();
        if (collation)
            r.bytes(5);
        p.typeName = QString::fromLatin1(name);
        const std::uint32_t len = r.u32le();
        if (len == 0xFFFFFFFF) {
            p.value = QVariant();
            return;
        }
        const QByteArray b = r.bytes(len);
        p.value = unicode ? QVariant(Reader::fromUtf16(b)) : QVariant(b);
    };
    switch (type) {
    case 0x1F:
        p.typeName = QStringLiteral("NULL");
        p.value = QVariant();
        return;
    case 0x30:
        return fixed("TINYINT", 1, true);
    case 0x32:
        return fixed("BIT", 1, true);
    case 0x34:
        return fixed("SMALLINT", 2, true);
    case 0x38:
        return fixed("INT", 4, true);
    case 0x7F:
        return fixed("BIGINT", 8, true);
    case 0x3A:
        return fixed("SMALLDATETIME", 4, false);
    case 0x3B:
        return fixed("REAL", 4, false);
    case 0x3C:
        return fixed("MONEY", 8, false);
    case 0x3D:
        return fixed("DATETIME", 8, false);
    case 0x3E:
        return fixed("FLOAT", 8, false);
    case 0x7A:
        return fixed("SMALLMONEY", 4, false);
    case 0x26:
        return byteLen("INTN", true);
    case 0x68:
        return byteLen("BITN", true);
    case 0x24:
        return byteLen("UNIQUEIDENTIFIER", false);
    case 0x6D:
        return byteLen("FLTN", false);
    case 0x6E:
        return byteLen("MONEYN", false);
    case 0x6F:
        return byteLen("DATETIMN", false);
    case 0x6A:
    case 0x6C: {
        // The largest size is read only to move past it; the value stays as raw bytes, its sign
        // and digits not decoded.
        const std::uint8_t max = r.u8();
        const std::uint8_t precision = r.u8();
        const std::uint8_t scale = r.u8();
        p.typeName = QStringLiteral("%1(%2,%3)")
                         .arg(type == 0x6A ? QStringLiteral("DECIMAL") : QStringLiteral("NUMERIC"))
                         .arg(precision)
                         .arg(scale);
        Q_UNUSED(max);
        const std::uint8_t len = r.u8();
        p.value = len == 0 ? QVariant() : QVariant(r.bytes(len));
        return;
    }
    case 0x28: {
        // DATE has no scale byte, unlike the three time types below; otherwise it is read the same
        // way.
        p.typeName = QStringLiteral("DATE");
        const std::uint8_t len = r.u8();
        p.value = len == 0 ? QVariant() : QVariant(r.bytes(len));
        return;
    }
    case 0x29:
    case 0x2A:
    case 0x2B: {
        const std::uint8_t scale = r.u8();
        const char *name = type == 0x29 ? "TIME" : type == 0x2A ? "DATETIME2" : "DATETIMEOFFSET";
        p.typeName = QStringLiteral("%1(%2)").arg(QString::fromLatin1(name)).arg(scale);
        const std::uint8_t len = r.u8();
        p.value = len == 0 ? QVariant() : QVariant(r.bytes(len));
        return;
    }
    case 0xA5:
        return shortLen("VARBINARY", false, false);
    case 0xAD:
        return shortLen("BINARY", false, false);
    case 0xA7:
        return shortLen("VARCHAR", true, false);
    case 0xAF:
        return shortLen("CHAR", true, false);
    case 0xE7:
        return shortLen("NVARCHAR", true, true);
    case 0xEF:
        return shortLen("NCHAR", true, true);
    case 0x22:
        return longLen("IMAGE", false, false);
    case 0x23:
        return longLen("TEXT", true, false);
    case 0x63:
        return longLen("NTEXT", true, true);
    }
    throw UnknownType(type);
}

QString textOf(const TdsParameter &p)
{
    // Unicode parameters were made a QString on reading; single-byte ones are still bytes and are
    // taken as UTF-8 here, whatever their collation says.
    if (p.value.typeId() == QMetaType::QString)
        return p.value.toString();
    return QString::fromUtf8(p.value.toByteArray());
}

// ALL_HEADERS (TDS 7.2 and later) come first in batches, RPCs and
// transaction manager requests; their content is not checked.
void skipAllHeaders(Reader &r, std::uint32_t tdsVersion)
{
    if (tdsVersion < Tds72)
        return;
    // The total counts its own 4 bytes, so the jump is measured from the start: headers of 22
    // bytes at position 0 leave the reader at 22. A total that reaches past the message throws
    // ShortMessage.
    const qsizetype start = r.at();
    const std::uint32_t total = r.u32le();
    r.seek(start + total);
}

} // namespace

const QString TdsEndpoint::StatementRefusal =
    QStringLiteral("The TDS test endpoint records statements and runs none");

QString TdsLogin::tdsVersionText() const
{
    // The version's top two hex digits: 0x74000004 gives "7.4".
    return QStringLiteral("%1.%2").arg(tdsVersion >> 28 & 0xF).arg(tdsVersion >> 24 & 0xF);
}

// One client connection, from PRELOGIN to the end.
class TdsSession
{
  public:
    TdsSession(TdsEndpoint &endpoint, int fd) : m_endpoint(endpoint), m_fd(fd) {}

    // Serves the connection until the client leaves, a message breaks off, or handle() returns
    // false. It runs on the connection's own thread and does not close the socket; the endpoint
    // does that.
    void run()
    {
        std::uint8_t type = 0;
        QByteArray message;
        while (readMessage(type, message)) {
            {
                // The count is shared by all connections, so a request number is unique within the
                // endpoint. PRELOGIN and login messages count as well.
                std::lock_guard lock(m_endpoint.m_mutex);
                m_request = ++m_endpoint.m_requests;
            }
            try {
                if (!handle(type, message))
                    return;
            } catch (const ShortMessage &) {
                return;
            }
        }
    }

  private:
    bool handle(std::uint8_t type, const QByteArray &message)
    {
        switch (type) {
        case PreloginPacket:
            prelogin(message);
            return true;
        case Login7Packet:
            return login(message);
        case SqlBatchPacket:
            batch(message);
            return true;
        case RpcPacket:
            rpc(message);
            return true;
        case TransactionManagerPacket:
            transactionManager(message);
            return true;
        case AttentionPacket:
            // Messages are read and answered in turn, so an attention is seen once the reply to
            // the request before it has gone out; all that is left is to acknowledge it.
            send(doneToken(DoneToken, DoneAttention, m_login.tdsVersion));
            return true;
        }
        return false; // anything else this endpoint does not speak
    }

    void prelogin(const QByteArray &message)
    {
        // The message starts with a table of 5-byte entries (option, offset, length) that ends at
        // 0xFF; the offsets count from the start of the message.
        Reader r(message);
        for (;;) {
            const std::uint8_t option = r.u8();
            if (option == 0xFF)
                break;
            const std::uint16_t offset = r.u16be();
            const std::uint16_t length = r.u16be();
            // A second reader fetches the value, so that the first one keeps its place in the
            // table.
            Reader value(message, offset);
            if (option == 0x01 && length >= 1)
                m_login.clientEncryption = value.u8();
            // The last byte is the terminating zero and is left out of the name.
            if (option == 0x02 && length >= 1)
                m_login.clientInstance = QString::fromLatin1(value.bytes(length - 1));
        }

        // VERSION 16.0.1000.0, ENCRYPTION not supported, INSTOPT matches, no MARS.
        const QByteArray version = QByteArray::fromHex("100003e80000");
        const QList<std::pair<std::uint8_t, QByteArray>> options{{0x00, version},
                                                                 {0x01, QByteArray(1, char(0x02))},
                                                                 {0x02, QByteArray(1, char(0x00))},
                                                                 {0x04, QByteArray(1, char(0x00))}};
        Writer head;
        QByteArray tail;
        // The values start behind the table: 4 entries of 5 bytes and the 0xFF make 21. The
        // version's 6 bytes thus lie at 21, and the three single bytes at 27, 28 and 29. Deriving
        // it from options.size() keeps the offsets right when an option is added.
        std::uint16_t offset = std::uint16_t(options.size() * 5 + 1);
        for (const auto &[option, data] : options) {
            head.u8(option)
                .u16be(std::uint16_t(offset + tail.size()))
                .u16be(std::uint16_t(data.size()));
            tail += data;
        }
        head.u8(0xFF).bytes(tail);
        send(head.data());
    }

    // Records the client's LOGIN7 and answers it; false ends the connection. The TDS version
    // stored here decides the layout of what both sides send afterwards.
    bool login(const QByteArray &message)
    {
        Reader r(message);
        r.u32le(); // total length
        m_login.tdsVersion = r.u32le();
        m_login.packetSize = r.u32le();
        // Skipping these 24 bytes puts the reader at byte 36, where the pairs of offset and length
        // begin.
        r.bytes(4 + 4 + 4 + 4 + 4 + 4); // program version, pid, connection id, flags, zone, LCID
        // Takes the next pair from `fields` and the text it points at from anywhere in the
        // message. The calls below must therefore stay in the order of the wire, including the
        // skipped extension.
        auto text = [&message](Reader &fields, bool password = false) {
            const std::uint16_t offset = fields.u16le();
            const std::uint16_t chars = fields.u16le();
            Reader value(message, offset);
            QByteArray b = value.bytes(qsizetype(chars) * 2);
            // The password is sent with the halves of each byte swapped and then XORed with 0xA5;
            // this undoes it in reverse order. The byte 0xB3 gives 0x16 after the XOR and 0x61,
            // the letter a, after the swap.
            if (password) {
                for (char &c : b) {
                    const std::uint8_t x = std::uint8_t(c) ^ 0xA5;
                    c = char(std::uint8_t(x << 4 | x >> 4));
                }
            }
            return Reader::fromUtf16(b);
        };
        m_login.hostName = text(r);
        m_login.userName = text(r);
        m_login.password = text(r, true);
        m_login.appName = text(r);
        m_login.serverName = text(r);
        r.bytes(4); // extension
        m_login.clientLibrary = text(r);
        m_login.language = text(r);
        m_login.database = text(r);

        const bool accept = m_endpoint.m_logins == TdsEndpoint::Logins::Accept;
        {
            // Recorded before the reply goes out, so whoever sees the login succeed or fail finds
            // it in logins() already.
            std::lock_guard lock(m_endpoint.m_mutex);
            m_endpoint.m_loginRecords.append(m_login);
        }
        if (!accept) {
            send(errorToken(18456, 1, 14,
                            QStringLiteral("Login failed for user '%1'.").arg(m_login.userName),
                            m_login.tdsVersion) +
                 doneToken(DoneToken, DoneError, m_login.tdsVersion));
            return false; // the server ends the connection after a refused login
        }

        const QString database =
            m_login.database.isEmpty() ? QStringLiteral("master") : m_login.database;
        // The packet size the client asked for is recorded but not granted: the reply names this
        // one, which send() keeps to.
        const std::uint32_t size = DefaultPacketSize;
        Writer ack;
        // The version goes back big-endian although LOGIN7 brought it little-endian. The server
        // version 16.0.1000 matches the one in prelogin().
        ack.u8(1)
            .u32be(m_login.tdsVersion)
            // The product name SQL Server gives: drivers tell the server by it
            // (FreeTDS hands it out as SQL_DBMS_NAME).
            .bVarchar(QStringLiteral("Microsoft SQL Server"))
            .u8(16)
            .u8(0)
            .u16be(1000);
        send(envChange(EnvDatabase, database, QStringLiteral("master")) +
             envChangeBytes(EnvCollation, ServerCollation, {}) +
             envChange(EnvLanguage, QStringLiteral("us_english"), {}) +
             lengthToken(LoginAckToken, ack.data()) +
             envChange(EnvPacketSize, QString::number(size), QString::number(size)) +
             doneToken(DoneToken, 0, m_login.tdsVersion));
        return true;
    }

    void record(const TdsStatement &statement)
    {
        std::lock_guard lock(m_endpoint.m_mutex);
        m_endpoint.m_statementRecords.append(statement);
    }

    // One statement's answer, before its DONE or DONEINPROC.
    struct Answer
    {
        // The tokens that come before the DONE: a result, an error or an ENVCHANGE. An Answer left
        // at its defaults means success without a row count.
        QByteArray tokens;
        std::uint16_t status = 0;
        std::uint64_t rowCount = 0;
        // Under XACT_ABORT an error ends the batch: the statements after it do not run.
        bool abortsBatch = false;
    };

    Answer refusal() const
    {
        // An ordinary error of severity 16; the connection stays open and the statements after it
        // still run.
        return {errorToken(50000, 1, 16, TdsEndpoint::StatementRefusal, m_login.tdsVersion),
                DoneError, 0};
    }

    // Runs the statements of `text` with the parameters by their lower-case
    // names ("@p1", "@userid"); one answer per statement.
    QList<Answer> runText(const QString &text, const QHash<QString, TdsParameter> &parameters)
    {
        QList<Answer> answers;
        for (const QString &statement : statementsOf(text)) {
            answers.append(runStatement(statement, parameters));
            // The answer that ended the batch is the last in the list, so batch() gives its DONE
            // no DoneMore.
            if (answers.back().abortsBatch)
                break;
        }
        return answers;
    }

    // A statement that reads or writes a table opens a transaction where
    // none is, under IMPLICIT_TRANSACTIONS: the ENVCHANGE that says so.
    QByteArray implicitBegin()
    {
        // beginTransaction() changes the session's state, so this has to run before the insert
        // looks at m_inTransaction, and its bytes must go in front of the statement's own tokens.
        return m_implicitTransactions && !m_inTransaction ? beginTransaction() : QByteArray();
    }

    // SET IMPLICIT_TRANSACTIONS and SET XACT_ABORT are kept; other options
    // are taken as set and change nothing.
    void setOption(const QString &statement)
    {
        // One pattern for both options; the captures tell which one and whether ON or OFF. Both
        // are off when a connection starts.
        static const QRegularExpression option(
            QStringLiteral("^SET\\s+(IMPLICIT_TRANSACTIONS|XACT_ABORT)\\s+(ON|OFF)\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = option.match(statement);
        if (!m.hasMatch())
            return;
        const bool on = m.captured(2).compare(u"ON", Qt::CaseInsensitive) == 0;
        if (m.captured(1).compare(u"XACT_ABORT", Qt::CaseInsensitive) == 0)
            m_xactAbort = on;
        else
            m_implicitTransactions = on;
    }

    // Matches the statement against a few known shapes, one after another, and updates the session
    // and the endpoint's records accordingly. Whatever fits none of them ends in refusal().
    Answer runStatement(const QString &statement, const QHash<QString, TdsParameter> &parameters)
    {
        static const QRegularExpression set(QStringLiteral("^SET\\s"),
                                            QRegularExpression::CaseInsensitiveOption);
        // The lazy .*? stops at the first FROM, and the capture takes the table with schema and
        // brackets, for lastPart() to cut down.
        static const QRegularExpression select(
            QStringLiteral("^select\\s.*?\\sfrom\\s+([\\w.\\[\\]]+)"),
            QRegularExpression::CaseInsensitiveOption |
                QRegularExpression::DotMatchesEverythingOption);
        // Captures the table, the column list and the values. The column list holds no ')', while
        // the values run to the last ')' of the statement, so brackets inside a value stay in it.
        static const QRegularExpression insert(
            QStringLiteral("^insert\\s+(?:into\\s+)?([\\w.\\[\\]]+)\\s*\\(([^)]*)\\)\\s*"
                           "values\\s*\\((.*)\\)$"),
            QRegularExpression::CaseInsensitiveOption |
                QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression commit(QStringLiteral("^COMMIT(\\s+TRAN(SACTION)?)?\\s*$"),
                                               QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression rollbackIfOpen(
            QStringLiteral("^IF\\s+@@TRANCOUNT\\s*>\\s*0\\s+ROLLBACK(\\s+TRAN(SACTION)?)?\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression stopWithoutTransaction(
            QStringLiteral("^IF\\s+@@TRANCOUNT\\s*=\\s*0\\s+RETURN\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        const std::uint32_t version = m_login.tdsVersion;
        if (set.match(statement).hasMatch()) {
            setOption(statement);
            return {};
        }
        if (commit.match(statement).hasMatch()) {
            // A COMMIT with no open transaction is an error, and it ends the batch under
            // XACT_ABORT only.
            if (!m_inTransaction)
                return {errorToken(3902, 1, 16,
                                   QStringLiteral("The COMMIT TRANSACTION request has no "
                                                  "corresponding BEGIN TRANSACTION."),
                                   version),
                        DoneError, 0, m_xactAbort};
            // The id of the transaction that ends travels as the old value with an empty new one;
            // a beginning transaction has it the other way round.
            const QByteArray ended = envChangeBytes(EnvCommitTransaction, {}, m_transaction);
            endTransaction(TdsInsert::Fate::Committed);
            return {ended, 0, 0};
        }
        // RETURN is not an error, but it ends the batch just as one does under XACT_ABORT, so the
        // same flag serves: set with no transaction open, clear otherwise.
        if (stopWithoutTransaction.match(statement).hasMatch())
            return {{}, 0, 0, !m_inTransaction};
        if (rollbackIfOpen.match(statement).hasMatch()) {
            // With nothing open the condition is false, and the statement succeeds without doing
            // anything.
            if (!m_inTransaction)
                return {};
            const QByteArray ended = envChangeBytes(EnvRollbackTransaction, {}, m_transaction);
            endTransaction(TdsInsert::Fate::RolledBack);
            return {ended, 0, 0};
        }
        if (const QRegularExpressionMatch m = select.match(statement); m.hasMatch()) {
            const QString table = lastPart(m.captured(1));
            QList<QList<qint32>> rows;
            if (table.compare(u"ObjectTbl", Qt::CaseInsensitive) == 0) {
                const QByteArray begun = implicitBegin();
                std::lock_guard lock(m_endpoint.m_mutex);
                // One row with the first user's id, or 1 when no users are set; no row at all when
                // the object is absent.
                if (m_endpoint.m_objectPresent)
                    rows.append(QList<qint32>{m_endpoint.m_users.value(0, 1)});
                return {begun + intResult({QStringLiteral("userid")}, rows, version), DoneCount,
                        std::uint64_t(rows.size())};
            }
            if (table.compare(u"Users", Qt::CaseInsensitive) == 0) {
                // Asked for before the rows are read: even a SELECT that finds nothing opens the
                // implicit transaction.
                const QByteArray begun = implicitBegin();
                std::lock_guard lock(m_endpoint.m_mutex);
                for (const qint32 id : std::as_const(m_endpoint.m_users))
                    rows.append(QList<qint32>{id});
                return {begun + intResult({QStringLiteral("user01")}, rows, version), DoneCount,
                        std::uint64_t(rows.size())};
            }
            return refusal();
        }
        if (const QRegularExpressionMatch m = insert.match(statement); m.hasMatch()) {
            TdsInsert row;
            row.table = lastPart(m.captured(1));
            row.request = m_request;
            // Checked before implicitBegin(), so an insert refused for its table opens no
            // transaction and leaves no record.
            if (row.table.compare(u"ObjectTbl", Qt::CaseInsensitive) != 0 &&
                row.table.compare(u"BackObjectTbl", Qt::CaseInsensitive) != 0)
                return refusal();
            const QStringList columns = m.captured(2).split(u',');
            const QStringList values = m.captured(3).split(u',');
            // The values are split at every comma, also inside brackets or quotes. One column with
            // the value isnull(@a, 0) gives two parts and is refused, rather than recorded against
            // the wrong columns.
            if (columns.size() != values.size())
                return refusal();
            for (qsizetype i = 0; i < columns.size(); ++i) {
                const QString marker = values[i].trimmed();
                TdsParameter value;
                // A marker that names a known parameter takes its value and type; anything else is
                // kept as the text that stood in the statement.
                if (marker.startsWith(u'@') && parameters.contains(marker.toLower())) {
                    value = parameters.value(marker.toLower());
                } else {
                    value.typeName = QStringLiteral("literal");
                    value.value = marker;
                }
                // Overwrites the parameter's own name, so that a value is found by its column
                // through TdsInsert::value().
                value.name = unbracketed(columns[i]);
                row.values.append(value);
            }
            const QByteArray begun = implicitBegin();
            const QVariant userid = row.value(QStringLiteral("userid"));
            bool refused = false;
            {
                std::lock_guard lock(m_endpoint.m_mutex);
                // A NULL or missing userid is never refused. Without these tests it would convert
                // to 0 and match a refused id of 0.
                refused = m_endpoint.m_refusedUser && userid.isValid() && !userid.isNull() &&
                          userid.toLongLong() == *m_endpoint.m_refusedUser;
                if (refused) {
                    // A refused row is recorded but not entered in m_openInserts, so the rollback
                    // below leaves its fate at Refused.
                    row.fate = TdsInsert::Fate::Refused;
                    m_endpoint.m_insertRecords.append(row);
                }
            }
            if (refused) {
                QByteArray tokens =
                    begun +
                    errorToken(547, 0, 16,
                               QStringLiteral("The INSERT statement conflicted with the CHECK "
                                              "constraint \"CK_%1_userid\". The conflict "
                                              "occurred in database \"%2\", table \"dbo.%1\", "
                                              "column 'userid'.")
                                   .arg(row.table, m_login.database),
                               version) +
                    errorToken(3621, 0, 0, QStringLiteral("The statement has been terminated."),
                               version, InfoToken);
                // XACT_ABORT: the error rolls the whole transaction back and
                // ends the batch; what the request runs after it, runs anew.
                if (m_xactAbort && m_inTransaction) {
                    tokens += envChangeBytes(EnvRollbackTransaction, {}, m_transaction);
                    endTransaction(TdsInsert::Fate::RolledBack);
                }
                return {tokens, DoneError, 0, m_xactAbort};
            }
            std::lock_guard lock(m_endpoint.m_mutex);
            // Outside a transaction the row counts as committed at once; inside one its fate is
            // open until endTransaction() settles it.
            row.fate = m_inTransaction ? TdsInsert::Fate::Open : TdsInsert::Fate::Committed;
            if (m_inTransaction)
                m_openInserts.append(m_endpoint.m_insertRecords.size());
            m_endpoint.m_insertRecords.append(row);
            return {begun, DoneCount, 1};
        }
        return refusal();
    }

    // Answers a plain SQL text with one DONE per statement. The text is the rest of the message
    // behind the headers; it is recorded whole, before it is split and run.
    void batch(const QByteArray &message)
    {
        Reader r(message);
        skipAllHeaders(r, m_login.tdsVersion);
        TdsStatement statement;
        statement.kind = TdsStatement::Kind::Batch;
        statement.request = m_request;
        statement.text = Reader::fromUtf16(r.bytes(message.size() - r.at()));
        record(statement);
        QList<Answer> answers = runText(statement.text, {});
        // A batch without statements still needs one DONE, or the client would wait for an answer.
        if (answers.isEmpty())
            answers.append(Answer{});
        QByteArray reply;
        for (qsizetype i = 0; i < answers.size(); ++i) {
            const bool last = i + 1 == answers.size();
            // Each DONE but the last carries DoneMore. For two inserts the statuses are 0x0011 and
            // 0x0010.
            reply +=
                answers[i].tokens + doneToken(DoneToken, answers[i].status | (last ? 0 : DoneMore),
                                              m_login.tdsVersion, answers[i].rowCount);
        }
        send(reply);
    }

    // Reads one RPC of a request; false at a batch separator that ends it
    // (another RPC follows), true at the end of the message.
    bool readRpc(Reader &r, TdsStatement &statement)
    {
        statement.kind = TdsStatement::Kind::Rpc;
        statement.request = m_request;
        const std::uint16_t nameLength = r.u16le();
        // A name length of 0xFFFF means that a 16-bit procedure id follows instead of a name.
        statement.procedure = nameLength == 0xFFFF ? procedureName(r.u16le()) : r.utf16(nameLength);
        r.u16le(); // option flags
        // The byte between two RPCs of one message depends on the version. It stands where a
        // parameter's name length would, hence the peek before each parameter.
        const std::uint8_t separator = m_login.tdsVersion >= Tds72 ? 0xFF : 0x80;
        try {
            while (!r.atEnd()) {
                if (r.peek() == separator) {
                    r.u8();
                    return false;
                }
                TdsParameter p;
                p.name = r.bVarchar();
                r.u8(); // status flags
                readTypedValue(r, p);
                statement.parameters.append(p);
            }
        } catch (const UnknownType &e) {
            // The failing parameter was not appended, so its number counting from 1 is the size
            // plus 1. The note makes answerRpc() refuse the call. A ShortMessage is not caught
            // here and ends the connection.
            statement.note = QStringLiteral("parameter %1 has type 0x%2, which this endpoint "
                                            "does not read")
                                 .arg(statement.parameters.size() + 1)
                                 .arg(e.type, 2, 16, QLatin1Char('0'));
            return true; // the rest of the message cannot be read
        }
        return true;
    }

    // The values of a procedure's parameters from `first` on, by the names
    // they carry or else by the names declared for them in order.
    static QHash<QString, TdsParameter> parametersByName(const QList<TdsParameter> &params,
                                                         qsizetype first,
                                                         const QString &declarations)
    {
        // Collects the names in the order of their declaration: "@P1 int, @P2 nvarchar(10)" gives
        // @p1 and @p2, lower-cased as runStatement() looks them up.
        static const QRegularExpression declared(QStringLiteral("@\\w+"));
        QStringList names;
        for (auto it = declared.globalMatch(declarations); it.hasNext();)
            names.append(it.next().captured().toLower());
        QHash<QString, TdsParameter> byName;
        for (qsizetype i = first; i < params.size(); ++i) {
            const qsizetype position = i - first;
            // An unnamed second value thus gets @p2. A value with neither a name nor a declaration
            // is left out, and its marker is then recorded as a literal.
            const QString name = !params[i].name.isEmpty() ? params[i].name.toLower()
                                 : position < names.size() ? names[position]
                                                           : QString();
            if (!name.isEmpty())
                byName.insert(name, params[i]);
        }
        return byName;
    }

    // What one RPC answers, up to and with its DONEPROC.
    QByteArray answerRpc(TdsStatement &statement, bool last)
    {
        const std::uint32_t version = m_login.tdsVersion;
        const QString proc = statement.procedure.toLower();
        const auto &params = statement.parameters;
        // Where the SQL text and the parameter declarations stand among the parameters, by
        // procedure; -1 for a procedure that has none. The cursor procedures are listed so that
        // their text is recorded, though the calls themselves are refused below.
        int textAt = -1;
        int definitionsAt = -1;
        if (proc == u"sp_executesql") {
            textAt = 0;
            definitionsAt = 1;
        } else if (proc == u"sp_prepare" || proc == u"sp_prepexec" || proc == u"sp_cursorprepare") {
            definitionsAt = 1;
            textAt = 2;
        } else if (proc == u"sp_cursoropen") {
            textAt = 1;
            definitionsAt = 5;
        } else if (proc == u"sp_cursorprepexec") {
            definitionsAt = 2;
            textAt = 3;
        }
        if (textAt >= 0 && textAt < params.size())
            statement.text = textOf(params[textAt]);
        if (definitionsAt >= 0 && definitionsAt < params.size())
            statement.parameterDefinitions = textOf(params[definitionsAt]);

        QList<Answer> answers;
        QByteArray output; // RETURNVALUE tokens
        if (!statement.note.isEmpty()) {
            // Parameters after an unreadable one are lost, so the call is refused rather than run
            // with some of its values.
            answers.append(refusal());
        } else if (proc == u"sp_executesql" && params.size() >= 1) {
            // The values start behind the parameters that describe the call: at 2 here, at 3 for
            // sp_prepexec, which has a handle in front, and at 1 for sp_execute.
            answers = runText(statement.text,
                              parametersByName(params, 2, statement.parameterDefinitions));
        } else if ((proc == u"sp_prepare" || proc == u"sp_prepexec") && params.size() >= 3) {
            // Handles count from 1 within the connection. The text is only stored by sp_prepare,
            // while sp_prepexec runs it in the same call.
            const qint32 handle = ++m_handles;
            m_prepared.insert(handle, {statement.text, statement.parameterDefinitions});
            if (proc == u"sp_prepexec")
                answers = runText(statement.text,
                                  parametersByName(params, 3, statement.parameterDefinitions));
            output = returnIntValue(0, params[0].name, handle, version);
        } else if (proc == u"sp_execute" && params.size() >= 1 &&
                   m_prepared.contains(qint32(params[0].value.toLongLong()))) {
            // The client sends the handle only, so the stored text and declarations are put into
            // the record too. A handle that is not known falls through to the refusal.
            const Prepared prepared = m_prepared.value(qint32(params[0].value.toLongLong()));
            statement.text = prepared.text;
            statement.parameterDefinitions = prepared.definitions;
            answers = runText(prepared.text, parametersByName(params, 1, prepared.definitions));
        } else if (proc == u"sp_unprepare" && params.size() >= 1) {
            // Removing an unknown handle does nothing and is answered as a success.
            m_prepared.remove(qint32(params[0].value.toLongLong()));
        } else {
            answers.append(refusal());
        }
        // Recorded only now, because sp_execute fills in the text above, yet still before the
        // reply is sent.
        record(statement);

        QByteArray reply;
        bool failed = false;
        // Each DONEINPROC has DoneMore, since at least the return status and the DONEPROC follow.
        // One failed statement makes the whole call fail.
        for (const Answer &a : std::as_const(answers)) {
            failed = failed || (a.status & DoneError);
            reply +=
                a.tokens + doneToken(DoneInProcToken, a.status | DoneMore, version, a.rowCount);
        }
        // The order matters to the client: results first, then the return status, then output
        // parameters, then the DONEPROC that closes the call.
        reply += returnStatus(failed ? -6 : 0) + output;
        reply +=
            doneToken(DoneProcToken, (failed ? DoneError : 0) | (last ? 0 : DoneMore), version);
        return reply;
    }

    void rpc(const QByteArray &message)
    {
        Reader r(message);
        skipAllHeaders(r, m_login.tdsVersion);
        // All calls are read before the first is answered, so a message that breaks off in a later
        // call runs none of them.
        QList<TdsStatement> statements;
        for (;;) {
            TdsStatement statement;
            const bool end = readRpc(r, statement);
            statements.append(statement);
            // A separator at the very end of the message does not start another, empty call.
            if (end || r.atEnd())
                break;
        }
        QByteArray reply;
        // Only the last call's DONEPROC goes without DoneMore; the replies of all calls form one
        // message.
        for (qsizetype i = 0; i < statements.size(); ++i)
            reply += answerRpc(statements[i], i + 1 == statements.size());
        send(reply);
    }

    // Handles transactions that a driver starts and ends by protocol requests instead of SQL. It
    // shares beginTransaction() and endTransaction() with runStatement(), so the two ways can be
    // mixed on a connection.
    void transactionManager(const QByteArray &message)
    {
        Reader r(message);
        skipAllHeaders(r, m_login.tdsVersion);
        TdsStatement statement;
        statement.kind = TdsStatement::Kind::TransactionManager;
        statement.request = m_request;
        const std::uint16_t request = r.u16le();
        QByteArray answer;
        switch (request) {
        case 5: { // TM_BEGIN_XACT
            const std::uint8_t isolation = r.u8();
            statement.text = QStringLiteral("BEGIN TRANSACTION, isolation %1 (%2)")
                                 .arg(isolation)
                                 .arg(isolationName(isolation));
            answer = beginTransaction();
            break;
        }
        case 7: // TM_COMMIT_XACT
        case 8: // TM_ROLLBACK_XACT
        {
            const bool commit = request == 7;
            statement.text = commit ? QStringLiteral("COMMIT TRANSACTION")
                                    : QStringLiteral("ROLLBACK TRANSACTION");
            // Built before the next transaction may begin, since beginTransaction() replaces
            // m_transaction with a new id.
            answer = envChangeBytes(commit ? EnvCommitTransaction : EnvRollbackTransaction, {},
                                    m_transaction);
            endTransaction(commit ? TdsInsert::Fate::Committed : TdsInsert::Fate::RolledBack);
            // A request may begin the next transaction at once (fBeginXact).
            r.bVarchar(); // the transaction's name
            // The name is read only to reach the flag behind it. A flag of 1 asks for a new
            // transaction, and the reply then holds two ENVCHANGEs, the end before the beginning.
            if (!r.atEnd() && r.u8() == 1) {
                const std::uint8_t isolation = r.atEnd() ? 0 : r.u8();
                statement.text += QStringLiteral(", then BEGIN TRANSACTION, isolation %1 (%2)")
                                      .arg(isolation)
                                      .arg(isolationName(isolation));
                answer += beginTransaction();
            }
            break;
        }
        default:
            statement.text = QStringLiteral("transaction manager request %1").arg(request);
        }
        record(statement);
        send(answer + doneToken(DoneToken, 0, m_login.tdsVersion));
    }

    QByteArray beginTransaction()
    {
        // The id is 8 bytes: the running number as digits with zero bytes in front. The tenth
        // transaction of a connection has six zero bytes and then "10".
        m_transaction = QByteArray::number(++m_transactions).rightJustified(8, '\0');
        m_inTransaction = true;
        return envChangeBytes(EnvBeginTransaction, m_transaction, {});
    }

    // Settles the fate of the inserts made in the transaction. It takes the endpoint's mutex, so
    // the caller must not hold it.
    void endTransaction(TdsInsert::Fate fate)
    {
        {
            std::lock_guard lock(m_endpoint.m_mutex);
            for (const qsizetype i : std::as_const(m_openInserts))
                m_endpoint.m_insertRecords[i].fate = fate;
        }
        // Cleared so that the next transaction does not change rows that are already settled.
        m_openInserts.clear();
        m_inTransaction = false;
    }

    bool readExactly(char *buffer, qsizetype n)
    {
        // recv() may deliver less than asked for, so it is repeated until n bytes are there. A
        // return of 0 means the client has closed, or the endpoint's destructor has shut the
        // socket down; an interrupted call is tried again.
        qsizetype got = 0;
        while (got < n) {
            const ssize_t r = ::recv(m_fd, buffer + got, size_t(n - got), 0);
            if (r <= 0) {
                if (r < 0 && errno == EINTR)
                    continue;
                return false;
            }
            got += r;
        }
        return true;
    }

    // One whole message: the packets up to the one marked end of message.
    bool readMessage(std::uint8_t &type, QByteArray &message)
    {
        message.clear();
        for (;;) {
            char header[8];
            if (!readExactly(header, 8))
                return false;
            type = std::uint8_t(header[0]);
            const std::uint8_t status = std::uint8_t(header[1]);
            // The packet length is big-endian and includes the 8 header bytes: 02 00 is 512, which
            // leaves 504 bytes of body. Less than 8 cannot be a packet, and would make the body's
            // size negative.
            const int length = std::uint8_t(header[2]) << 8 | std::uint8_t(header[3]);
            if (length < 8)
                return false;
            QByteArray body(length - 8, Qt::Uninitialized);
            if (!readExactly(body.data(), body.size()))
                return false;
            message += body;
            if (status & EndOfMessage)
                return true;
        }
    }

    // Cuts a reply into packets of at most 4096 bytes and marks the last as the end of the
    // message. A payload of 5000 bytes goes out as 4088 and 912, with 4096 and 920 as the lengths
    // in the headers.
    void send(const QByteArray &payload)
    {
        const qsizetype room = DefaultPacketSize - 8;
        qsizetype at = 0;
        std::uint8_t packetId = 1;
        // A do loop, so that an empty payload still sends one packet with the end mark.
        do {
            const qsizetype n = std::min(room, payload.size() - at);
            const bool last = at + n >= payload.size();
            Writer packet;
            packet.u8(ReplyPacket)
                .u8(last ? EndOfMessage : 0)
                .u16be(std::uint16_t(n + 8))
                .u16be(0x0033) // a made-up session id
                .u8(packetId++)
                .u8(0)
                .bytes(payload.mid(at, n));
            const QByteArray &bytes = packet.data();
            qsizetype sent = 0;
            while (sent < bytes.size()) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error return; without
                // it SIGPIPE would end the whole test process.
                const ssize_t r = ::send(m_fd, bytes.constData() + sent,
                                         size_t(bytes.size() - sent), MSG_NOSIGNAL);
                if (r <= 0) {
                    if (r < 0 && errno == EINTR)
                        continue;
                    // A failed send is not reported; the next read then finds the connection gone
                    // and ends the session.
                    return;
                }
                sent += r;
            }
            at += n;
        } while (at < payload.size());
    }

    TdsEndpoint &m_endpoint;
    int m_fd;
    TdsLogin m_login;
    QByteArray m_transaction;
    // The transaction state, the options and the prepared texts are used by this session's thread
    // only and need no lock.
    bool m_inTransaction = false;
    int m_transactions = 0;
    bool m_implicitTransactions = false;
    bool m_xactAbort = false;
    int m_request = 0;
    // Indexes rather than pointers, because other sessions append to the same list and it may move
    // in memory.
    QList<qsizetype> m_openInserts; // indexes into the endpoint's inserts
    struct Prepared
    {
        QString text;
        QString definitions;
    };
    QHash<qint32, Prepared> m_prepared;
    qint32 m_handles = 0;
};

TdsEndpoint::TdsEndpoint(Logins logins) : m_logins(logins) {}

// Stops the threads in a fixed order: the accept thread first, so that no connection is added any
// more, then the sessions, and only then are the sockets closed.
TdsEndpoint::~TdsEndpoint()
{
    m_stopping = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    {
        std::lock_guard lock(m_mutex);
        // Shutting down wakes a session that is blocked in recv(). Closing the descriptor instead
        // would free its number for reuse while the session still holds it.
        for (const int fd : m_connectionFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without the mutex: a session may need it to finish its last request, and would
    // otherwise wait forever.
    for (std::thread &t : m_connectionThreads)
        t.join();
    for (const int fd : m_connectionFds)
        ::close(fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

// Starts the endpoint. With port 0 the kernel picks a free port, which getsockname() brings back.
// On failure the reason is in m_error, and no thread has been started.
bool TdsEndpoint::listen(std::uint16_t port)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(m_listenFd, 8) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // The text of errno is taken before close(), which may change it.
        m_error = QStringLiteral("Cannot listen on 127.0.0.1:%1 (%2)")
                      .arg(port)
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    // The port is stored before the thread starts, so it does not change while connections are
    // served.
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void TdsEndpoint::acceptLoop()
{
    while (!m_stopping) {
        // The wait is limited to 50 ms, so that the loop sees m_stopping soon without the
        // listening socket having to be closed under it.
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The count, the descriptor and the thread are entered under one lock. The new session
        // needs the same mutex for its first message and waits there until this is done.
        std::lock_guard lock(m_mutex);
        ++m_connections;
        m_connectionFds.push_back(fd);
        m_connectionThreads.emplace_back([this, fd] {
            // When the session ends, the client is told by a shutdown, but the descriptor stays
            // open until the destructor closes it, which therefore cannot hit a reused number.
            TdsSession(*this, fd).run();
            ::shutdown(fd, SHUT_RDWR);
        });
    }
}

int TdsEndpoint::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

QList<TdsLogin> TdsEndpoint::logins() const
{
    // Returns a copy made under the lock, so the caller's list does not change while sessions go
    // on recording. statements() and inserts() do the same.
    std::lock_guard lock(m_mutex);
    return m_loginRecords;
}

QList<TdsStatement> TdsEndpoint::statements() const
{
    std::lock_guard lock(m_mutex);
    return m_statementRecords;
}

QList<TdsInsert> TdsEndpoint::inserts() const
{
    std::lock_guard lock(m_mutex);
    return m_insertRecords;
}

void TdsEndpoint::setUsers(const QList<qint32> &ids)
{
    // May be called while clients are connected; statements that run afterwards see the new list.
    std::lock_guard lock(m_mutex);
    m_users = ids;
}

void TdsEndpoint::setObjectPresent(bool present)
{
    std::lock_guard lock(m_mutex);
    m_objectPresent = present;
}

void TdsEndpoint::refuseInsertOf(qint32 userid)
{
    // One id at a time: a second call replaces the first. Later inserts with this userid are
    // answered with a constraint error.
    std::lock_guard lock(m_mutex);
    m_refusedUser = userid;
}

QVariant TdsInsert::value(const QString &column) const
{
    // The first column of that name wins, whatever its case. A column that is missing and one that
    // was sent as NULL both give an invalid QVariant.
    for (const TdsParameter &p : values) {
        if (p.name.compare(column, Qt::CaseInsensitive) == 0)
            return p.value;
    }
    return {};
}

// The SQL Browser's answer

SqlBrowserAnswer::SqlBrowserAnswer() = default;

SqlBrowserAnswer::~SqlBrowserAnswer()
{
    // The thread looks at this flag at least every 50 ms, so the join is short. The socket is
    // closed after it, since the loop still uses it until then.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void SqlBrowserAnswer::addInstance(const QString &name, std::uint16_t tcpPort)
{
    // Locked because the loop may be reading the list; instances can thus be added while it
    // listens.
    std::lock_guard lock(m_mutex);
    m_instances.append({name, tcpPort});
}

// Takes the UDP port and starts answering. When the port is in use it returns false with the
// reason in m_error, and no thread runs.
bool SqlBrowserAnswer::listen(std::uint16_t port)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        m_error = QStringLiteral("Cannot take UDP 127.0.0.1:%1 for the SQL Browser answer (%2)")
                      .arg(port)
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_thread = std::thread([this] { loop(); });
    return true;
}

QStringList SqlBrowserAnswer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// The caller must hold m_mutex, as this reads the instance list without locking. "*" stands for
// all instances, and their entries are joined into one answer.
QByteArray SqlBrowserAnswer::answerFor(const QString &instance) const
{
    QByteArray data;
    for (const Instance &i : m_instances) {
        if (instance != u"*" && i.name.compare(instance, Qt::CaseInsensitive) != 0)
            continue;
        // An instance A at port 1500 gives
        // "ServerName;TDSTEST;InstanceName;A;IsClustered;No;Version;16.0.1000.6;tcp;1500;;". The
        // double semicolon closes each entry.
        data += "ServerName;" + EndpointName.toLatin1() + ";InstanceName;" + i.name.toLatin1() +
                ";IsClustered;No;Version;16.0.1000.6;tcp;" + QByteArray::number(i.port) + ";;";
    }
    // Nothing is sent for an unknown instance, so the client runs into its own timeout.
    if (data.isEmpty())
        return {};
    Writer w;
    w.u8(0x05).u16le(std::uint16_t(data.size())).bytes(data);
    return w.data();
}

void SqlBrowserAnswer::loop()
{
    while (!m_stopping) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[1100];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        // An empty datagram has no first byte to look at, and an error gives -1.
        if (n < 1)
            continue;
        QString instance;
        // 0x04 asks for one instance by name, 0x02 and 0x03 for all of them. Other requests are
        // neither answered nor recorded.
        if (buffer[0] == 0x04) {
            QByteArray name(buffer + 1, n - 1);
            // The name normally ends with a zero byte; one without it is taken to the end of the
            // datagram.
            const qsizetype end = name.indexOf('\0');
            if (end >= 0)
                name.truncate(end);
            instance = QString::fromLatin1(name);
        } else if (buffer[0] == 0x02 || buffer[0] == 0x03) {
            instance = QStringLiteral("*");
        } else {
            continue;
        }
        QByteArray answer;
        {
            std::lock_guard lock(m_mutex);
            // Recorded even when no instance matches, so that a test can see what was asked for.
            m_requests.append(instance);
            answer = answerFor(instance);
        }
        // Sent after the lock is released, to the address the request came from.
        if (!answer.isEmpty())
            ::sendto(m_fd, answer.constData(), size_t(answer.size()), 0,
                     reinterpret_cast<sockaddr *>(&from), fromLength);
    }
}
