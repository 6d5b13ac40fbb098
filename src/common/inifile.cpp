/*
 * Keeps a settings file of "[Section]" headers and "key=value" lines as a list of raw byte lines,
 * each with its own line end, plus any leading byte-order mark, so that a write changes only the
 * line it touches. Every read answers from the copy taken when the object was made, matching names
 * without regard to case and taking the first match. Each write checks its names and value, reads
 * the file again, edits that fresh copy, saves it whole and only then replaces the kept copy.
 * Write failures throw Error; read failures give the defaults.
 */
#include "common/inifile.h"

#include "common/error.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velmora {

namespace {

// The blanks the profile functions drop around names and values (a line end's "\r" among them).
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Blanks go from both ends only: "  a b\r" gives "a b", and an all-blank text gives an empty view.
QByteArrayView trimBlanks(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

// The name of a section header line ("[Name]", blanks allowed inside the brackets), or nothing.
std::optional<QByteArrayView> sectionName(const QByteArray& line) {
    // Text after the closing bracket is ignored: " [ Main ] x" gives "Main" and "[]" an empty
    // name; a "[" without "]" is no header.
    const QByteArrayView trimmed = trimBlanks(line);
    if (trimmed.isEmpty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0) {
        return std::nullopt;
    }
    return trimBlanks(trimmed.sliced(1, close - 1));
}

bool isComment(const QByteArray& line) {
    const QByteArrayView trimmed = trimBlanks(line);
    return !trimmed.isEmpty() && trimmed.front() == ';';
}

bool sameName(QByteArrayView stored, QStringView wanted) {
    return QString::fromUtf8(stored).compare(wanted, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(QStringView text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

[[noreturn]] void throwWriteError(const QString& fileName, const QString& reason) {
    throw Error(QStringLiteral("Cannot write the settings file \"%1\". %2").arg(fileName, reason));
}

} // namespace

// Read once; changes made by others later are seen only by writeString, which reads the file
// again.
IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)), m_content(readFromDisk(false)) {}

IniFile::Content IniFile::parse(const QByteArray& bytes) {
    Content content;
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF")) {
        content.bom = QByteArray("\xEF\xBB\xBF");
        rest = rest.sliced(3);
    }
    while (!rest.isEmpty()) {
        const qsizetype nl = rest.indexOf('\n');
        Line line;
        if (nl < 0) {
            line.text = rest.toByteArray();
            rest = {};
        } else {
            // Only "\n" ends a line, taking a "\r" just before it along: "a\r\nb" gives "a" ending
            // "\r\n" and "b" with no end, which serialize gives back byte for byte.
            const bool crlf = nl > 0 && rest[nl - 1] == '\r';
            line.text = rest.first(crlf ? nl - 1 : nl).toByteArray();
            line.eol = crlf ? QByteArray("\r\n") : QByteArray("\n");
            rest = rest.sliced(nl + 1);
        }
        content.lines.append(std::move(line));
    }
    return content;
}

QByteArray IniFile::serialize(const Content& content) {
    QByteArray bytes = content.bom;
    for (const Line& line : content.lines) {
        bytes += line.text;
        bytes += line.eol;
    }
    return bytes;
}

// Only the first header with the name counts; a later section of the same name is never read or
// written.
qsizetype IniFile::findSection(const Content& content, QStringView section) {
    for (qsizetype i = 0; i < content.lines.size(); ++i) {
        const auto name = sectionName(content.lines[i].text);
        if (name && sameName(*name, section)) {
            return i;
        }
    }
    return -1;
}

std::optional<QString> IniFile::keyValue(const QByteArray& line, QStringView key) {
    // Comments and headers are never keys even when they hold "=": "; a=1" and "[a=1]" do not
    // match.
    if (isComment(line) || sectionName(line)) {
        return std::nullopt;
    }
    const qsizetype eq = line.indexOf('=');
    if (eq < 0 || !sameName(trimBlanks(QByteArrayView(line).first(eq)), key)) {
        return std::nullopt;
    }
    QByteArrayView value = trimBlanks(QByteArrayView(line).sliced(eq + 1));
    // Quotes go only when the same kind opens and closes: "\"5\"" gives 5, while "\"5'" and a lone
    // "\"" stay.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.sliced(1, value.size() - 2);
    }
    return QString::fromUtf8(value);
}

// The search stops at the next header; within the section the first matching key wins.
qsizetype IniFile::findKey(const Content& content, qsizetype sectionLine, QStringView key) {
    for (qsizetype i = sectionLine + 1; i < content.lines.size(); ++i) {
        const QByteArray& text = content.lines[i].text;
        if (sectionName(text)) {
            break;
        }
        if (keyValue(text, key)) {
            return i;
        }
    }
    return -1;
}

IniFile::Content IniFile::readFromDisk(bool forWriting) const {
    const QFileInfo info(m_fileName);
    // A dangling link does not exist yet is a link, so it is opened and fails, and a write then
    // throws.
    if (!info.exists() && !info.isSymLink()) {
        return {};
    }
    QFile file(m_fileName);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        // Reading falls back to the defaults; a write must not replace a file it could not read.
        if (forWriting) {
            throwWriteError(m_fileName,
                            info.isDir() ? QStringLiteral("It is a folder.") : file.errorString());
        }
        return {};
    }
    return parse(file.readAll());
}

QString IniFile::readString(QStringView section, QStringView key, const QString& defaultValue) const {
    const qsizetype sectionLine = findSection(m_content, section);
    if (sectionLine < 0) {
        return defaultValue;
    }
    const qsizetype keyLine = findKey(m_content, sectionLine, key);
    if (keyLine < 0) {
        return defaultValue;
    }
    return *keyValue(m_content.lines[keyLine].text, key);
}

bool IniFile::valueExists(QStringView section, QStringView key) const {
    const qsizetype sectionLine = findSection(m_content, section);
    return sectionLine >= 0 && findKey(m_content, sectionLine, key) >= 0;
}

// Takes the text as given, no blanks: "0x1F", "$1F", "-5" and "+5" pass; "-0x5" fails at the "x",
// since the sign is checked before any hex prefix.
std::optional<std::int32_t> IniFile::parseInteger(QStringView text) {
    QStringView digits = text;
    int base = 10;
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) {
        digits = digits.sliced(2);
        base = 16;
    } else if (digits.startsWith(u'$')) {
        digits = digits.sliced(1);
        base = 16;
    }
    bool negative = false;
    if (base == 10 && !digits.isEmpty() && (digits.front() == u'-' || digits.front() == u'+')) {
        negative = digits.front() == u'-';
        digits = digits.sliced(1);
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    // Hexadecimal covers the full 32 bits; decimal may reach one further on the negative side.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    std::uint64_t value = 0;
    for (const QChar ch : digits) {
        const char16_t c = ch.unicode();
        int digit = 0;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (base == 16 && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (base == 16 && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checking after every digit holds value to at most 0xFFFFFFFF, so value * 16 + 15 stays
        // within 64 bits.
        if (value > limit) {
            return std::nullopt;
        }
    }
    // Hex gives the 32-bit pattern: "0xFFFFFFFF" gives -1, "0x80000000" gives -2147483648.
    if (base == 16) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(value))
                    : static_cast<std::int32_t>(value);
}

std::int32_t IniFile::readInteger(QStringView section, QStringView key, std::int32_t defaultValue) const {
    // A missing key yields an empty string, which does not parse, so the default comes back, as
    // for any unparsable text.
    return parseInteger(readString(section, key, QString())).value_or(defaultValue);
}

bool IniFile::readBool(QStringView section, QStringView key, bool defaultValue) const {
    // Any parsable non-zero value, "2" or "0x10" too, is true; "yes" does not parse and gives the
    // default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(QStringView section, QStringView key, QStringView value) {
    if (hasLineBreak(section) || section.contains(u']')) {
        throwWriteError(m_fileName, QStringLiteral("Invalid section name \"%1\".").arg(section));
    }
    const QStringView trimmedKey = key.trimmed();
    // A key starting "[" or ";" would read back as a header or a comment, and one holding "="
    // would be cut there.
    if (hasLineBreak(key) || key.contains(u'=') || trimmedKey.isEmpty() || trimmedKey.startsWith(u'[') ||
        trimmedKey.startsWith(u';')) {
        throwWriteError(m_fileName, QStringLiteral("Invalid key name \"%1\".").arg(key));
    }
    if (hasLineBreak(value)) {
        throwWriteError(m_fileName, QStringLiteral("The value of \"%1\" holds a line break.").arg(key));
    }

    // Someone may have changed the file since we read it: start again from what is on disk.
    Content content = readFromDisk(true);
    // New lines take the line end of the first line that has one; an empty or missing file gets
    // "\n".
    QByteArray eol("\n");
    for (const Line& line : content.lines) {
        if (!line.eol.isEmpty()) {
            eol = line.eol; // keep the file's own line ends
            break;
        }
    }
    // A last line without a line end would otherwise run into the line appended after it.
    const auto endLastLine = [&content, &eol] {
        if (!content.lines.isEmpty() && content.lines.last().eol.isEmpty()) {
            content.lines.last().eol = eol;
        }
    };

    const qsizetype sectionLine = findSection(content, section);
    if (sectionLine < 0) {
        endLastLine();
        content.lines.append({'[' + section.toUtf8() + ']', eol});
        content.lines.append({key.toUtf8() + '=' + value.toUtf8(), eol});
    } else if (const qsizetype keyLine = findKey(content, sectionLine, key); keyLine >= 0) {
        // Keep the key's own spelling; only the value changes.
        QByteArray& text = content.lines[keyLine].text;
        // Blanks around the name and "=" go: "  Volume = 5" becomes "Volume=7". findKey matched
        // this line, so it holds an "=".
        const QByteArray name = trimBlanks(QByteArrayView(text).first(text.indexOf('='))).toByteArray();
        text = name + '=' + value.toUtf8();
    } else {
        // New keys go after the last entry of the section, before the blank lines and comments that
        // usually introduce the next section.
        qsizetype after = sectionLine;
        // With "[A]", "x=1", "", "; B", "[B]" the last entry is "x=1" and the key goes right after
        // it; a section without entries gets it after its header.
        for (qsizetype i = sectionLine + 1; i < content.lines.size(); ++i) {
            const QByteArray& text = content.lines[i].text;
            if (sectionName(text)) {
                break;
            }
            if (!trimBlanks(text).isEmpty() && !isComment(text)) {
                after = i;
            }
        }
        if (content.lines[after].eol.isEmpty()) {
            content.lines[after].eol = eol;
        }
        content.lines.insert(after + 1, {key.toUtf8() + '=' + value.toUtf8(), eol});
    }

    // QSaveFile writes a temporary file and puts it in the original's place only on commit.
    QSaveFile file(m_fileName);
    // A folder we may not create files in still lets us rewrite a writable file in place.
    file.setDirectWriteFallback(true);
    const QByteArray bytes = serialize(content);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throwWriteError(m_fileName, file.errorString());
    }
    // The kept copy changes only after a successful commit; after a throw it still holds what was
    // read before.
    m_content = std::move(content);
}

void IniFile::writeInteger(QStringView section, QStringView key, std::int32_t value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(QStringView section, QStringView key, bool value) {
    writeString(section, key, value ? u"1" : u"0");
}

} // namespace velmora
