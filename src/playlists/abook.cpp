#include "playlists/abook.h"

#include "common/error.h"
#include "common/smallfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace velmora {

namespace {

constexpr char kCrLf[] = "\r\n";

// The parsed playlist: elements and the other nodes that matter to the readers (comments, stray text,
// processing instructions), kept flat so that deep nesting costs no recursion.
struct XmlNode {
    bool element = false;
    QString name;          // elements only; the other nodes are nameless
    QString text;          // an element's own character data, references already replaced
    std::vector<int> kids; // indexes into XmlDoc::nodes, in document order
};

struct XmlDoc {
    std::vector<XmlNode> nodes; // nodes[0] is the root element
};

// At most this much of a name the reader refuses is quoted in its message.
constexpr qsizetype kQuotedNameChars = 64;

QString Quoted(QStringView name) {
    return name.size() <= kQuotedNameChars ? name.toString()
                                           : name.first(kQuotedNameChars - 1).toString() + QChar(0x2026);
}

// The name declared by the "<!ENTITY" at `at` in text ("%" and a parameter entity's name included).
QString DeclaredEntityName(const QString& text, qsizetype at) {
    QStringView rest = QStringView(text).sliced(at + 8);
    rest = rest.first(std::min<qsizetype>(rest.size(), kQuotedNameChars * 2)).trimmed();
    QString parameter;
    if (rest.startsWith(u'%')) {
        parameter = QStringLiteral("% ");
        rest = rest.sliced(1).trimmed();
    }
    qsizetype end = 0;
    while (end < rest.size() && !rest[end].isSpace() && rest[end] != u'"' && rest[end] != u'\'') {
        ++end;
    }
    return parameter + Quoted(rest.first(end));
}

// A playlist knows only the five predefined entities and character references. Qt's reader would
// expand entities declared in a DTD, and it expands parameter entities while it reads the DTD itself,
// before reporting it: a few kilobytes of declarations make gigabytes of text. So a document that
// declares any entity is refused before it is parsed. The declaration is looked for in every text the
// reader may see in the bytes: decoded as the byte-order mark or the first "<" tells (else as UTF-8),
// and decoded as the XML declaration names (which the reader switches to after reading it).
void RefuseEntityDeclarations(const QByteArray& bytes) {
    std::vector<QStringDecoder> decoders;
    decoders.emplace_back(QStringConverter::encodingForData(bytes, u'<').value_or(QStringConverter::Utf8));
    QXmlStreamReader prolog(bytes);
    if (prolog.readNext() == QXmlStreamReader::StartDocument && !prolog.documentEncoding().isEmpty()) {
        // An unknown name stops the reader at the declaration; nothing is expanded then.
        decoders.emplace_back(prolog.documentEncoding().toLatin1().constData());
    }
    for (QStringDecoder& decoder : decoders) {
        if (!decoder.isValid()) {
            continue;
        }
        const QString text = decoder.decode(bytes);
        const qsizetype at = text.indexOf(QLatin1String("<!ENTITY"));
        if (at >= 0) {
            throw Error(
                QStringLiteral("Unsupported entity declaration: %1").arg(DeclaredEntityName(text, at)));
        }
    }
}

XmlDoc LoadXmlDoc(const QString& fileName) {
    // Only a regular file of a sane size: a FIFO or a device would make us wait or read without end.
    QString reason;
    const std::optional<QByteArray> bytes = ReadSmallFile(fileName, &reason);
    if (!bytes) {
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason));
    }
    RefuseEntityDeclarations(*bytes);
    // The reader follows a byte-order mark, else the declared encoding, else UTF-8 (our code page).
    QXmlStreamReader xml(*bytes);
    xml.setNamespaceProcessing(false);

    XmlDoc doc;
    std::vector<int> open; // the elements we are inside, innermost last
    const auto addChild = [&](bool element, const QString& name) {
        doc.nodes.push_back(XmlNode{element, name, {}, {}});
        const int index = int(doc.nodes.size()) - 1;
        if (!open.empty()) {
            doc.nodes[open.back()].kids.push_back(index);
        }
        return index;
    };
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            open.push_back(addChild(true, xml.qualifiedName().toString()));
            break;
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (open.empty()) {
                break;
            }
            doc.nodes[open.back()].text += xml.text();
            // Layout whitespace between elements is no node; any other text is one.
            if (xml.isCDATA() || !xml.isWhitespace()) {
                addChild(false, QString());
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            if (!open.empty()) {
                addChild(false, QString());
            }
            break;
        case QXmlStreamReader::DTD:
            // Found above already; kept here should a declaration ever get past that search.
            if (!xml.entityDeclarations().isEmpty()) {
                throw Error(QStringLiteral("Unsupported entity declaration: %1")
                                .arg(Quoted(xml.entityDeclarations().first().name())));
            }
            break;
        case QXmlStreamReader::EntityReference:
            // A reference to an entity of an external DTD, which is never read: its text is unknown.
            throw Error(QStringLiteral("Unknown entity reference: %1").arg(Quoted(xml.name())));
        default:
            break;
        }
    }
    if (xml.hasError()) {
        throw Error(QStringLiteral("%1 (line %2, column %3)")
                        .arg(xml.errorString())
                        .arg(xml.lineNumber())
                        .arg(xml.columnNumber()));
    }
    if (doc.nodes.empty()) {
        // QXmlStreamReader accepts an empty input without complaint; a playlist needs a root.
        throw Error(QStringLiteral("Premature end of document."));
    }
    return doc;
}

// The first direct child element of elem named exactly name, or -1.
int FindChildElem(const XmlDoc& doc, int elem, const QString& name) {
    for (const int kid : doc.nodes[elem].kids) {
        if (doc.nodes[kid].element && doc.nodes[kid].name == name) {
            return kid;
        }
    }
    return -1;
}

void CheckRoot(const XmlDoc& doc) {
    if (doc.nodes[0].name != QLatin1String("Audiobook")) {
        throw Error(QStringLiteral("Invalid audiobook playlist root name: %1").arg(doc.nodes[0].name));
    }
}

// Windows-1252 for 80-9F; its five holes keep their C1 code points, as Windows itself does.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString FromBytes(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    text.clear();
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

} // namespace

QString AbookExistsQuestion(const QString& abookName) {
    return QStringLiteral(
               "An audiobook with the name '%1' already exists.\r\nDo you want to replace it (choose "
               "Yes) or add an another one (the No choice) to the Library?")
        .arg(abookName);
}

QString MakeAbookRelativePath(const QString& playlistFileName, const QString& filePath) {
    if (!filePath.startsWith(u'/') || filePath.contains(u'\\')) {
        return filePath;
    }
    const QString playlist = QDir::cleanPath(QFileInfo(playlistFileName).absoluteFilePath());
    const QString file = QDir::cleanPath(filePath);
    const QStringList from = playlist.section(u'/', 0, -2).split(u'/', Qt::SkipEmptyParts);
    const QStringList to = file.section(u'/', 0, -2).split(u'/', Qt::SkipEmptyParts);
    qsizetype common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) {
        ++common;
    }
    QString result;
    for (qsizetype i = common; i < from.size(); ++i) {
        result += QLatin1String("../");
    }
    for (qsizetype i = common; i < to.size(); ++i) {
        result += to[i] + u'/';
    }
    return result + file.section(u'/', -1);
}

QByteArray EscapeAbookText(const QString& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            if (b >= 0x80) {
                out += "&#x";
                out += kHex[b >> 4];
                out += kHex[b & 0xF];
                out += ';';
            } else {
                out += c;
            }
        }
    }
    return out;
}

QByteArray AbookPlaylistBytes(const QString& playlistFileName, const QString& abookName,
                              const QStringList& filePaths) {
    // An element without text is written as an empty-element tag, as the format has always done.
    const auto line = [](QByteArray& out, const char* indent, const char* tag, const QByteArray& value) {
        out += indent;
        if (value.isEmpty()) {
            out += QByteArray("<") + tag + "/>";
        } else {
            out += QByteArray("<") + tag + '>' + value + "</" + tag + '>';
        }
        out += kCrLf;
    };
    QByteArray out;
    out += "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>";
    out += kCrLf;
    out += "<Audiobook>";
    out += kCrLf;
    out += "  <Header>";
    out += kCrLf;
    line(out, "    ", "Version", "1");
    line(out, "    ", "Name", EscapeAbookText(abookName));
    out += "  </Header>";
    out += kCrLf;
    if (filePaths.isEmpty()) {
        out += "  <FileList/>";
        out += kCrLf;
    } else {
        out += "  <FileList>";
        out += kCrLf;
        for (const QString& path : filePaths) {
            line(out, "    ", "File", EscapeAbookText(MakeAbookRelativePath(playlistFileName, path)));
        }
        out += "  </FileList>";
        out += kCrLf;
    }
    out += "</Audiobook>";
    out += kCrLf;
    return out;
}

void WriteAbookPlaylist(const QString& playlistFileName, const QString& abookName,
                        const QStringList& filePaths) {
    const QByteArray bytes = AbookPlaylistBytes(playlistFileName, abookName, filePaths);
    QSaveFile file(playlistFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(playlistFileName, file.errorString()));
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        throw Error(QStringLiteral("Cannot write file \"%1\". %2").arg(playlistFileName, file.errorString()));
    }
}

std::int64_t AbookVersionNumber(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    return ok ? value : -1;
}

QString AbookTextFromXml(const QString& xmlText) {
    QString result;
    QByteArray run; // consecutive characters up to U+00FF, as the bytes they stand for
    for (const QChar c : xmlText) {
        if (c.unicode() <= 0xFF) {
            run += char(c.unicode());
            continue;
        }
        result += FromBytes(run);
        run.clear();
        result += c;
    }
    return result + FromBytes(run);
}

QString ReadAbookHeader(const QString& fileName) {
    const XmlDoc doc = LoadXmlDoc(fileName);
    CheckRoot(doc);
    const int header = FindChildElem(doc, 0, QStringLiteral("Header"));
    if (header < 0) {
        throw Error(QStringLiteral("Couldn't find the Header subelement."));
    }
    const int version = FindChildElem(doc, header, QStringLiteral("Version"));
    if (version < 0) {
        throw Error(QStringLiteral("Couldn't find the Version subelement."));
    }
    const std::int64_t number = AbookVersionNumber(doc.nodes[version].text);
    if (number != 1) {
        throw Error(
            QStringLiteral(
                "The current Velmora version is incompatible with this playlist format versioned as %1.")
                .arg(number));
    }
    const int name = FindChildElem(doc, header, QStringLiteral("Name"));
    if (name < 0) {
        throw Error(QStringLiteral("Couldn't find the Name subelement."));
    }
    QString abookName = AbookTextFromXml(doc.nodes[name].text);
    if (abookName.size() > kMaxAbookNameChars) {
        throw Error(
            QStringLiteral("The audiobook name is longer than %1 characters.").arg(kMaxAbookNameChars));
    }
    return abookName;
}

void ReadAbookFileList(const QString& fileName, QStringList& filePaths, const QString& baseFolder) {
    const XmlDoc doc = LoadXmlDoc(fileName);
    CheckRoot(doc);
    const int fileList = FindChildElem(doc, 0, QStringLiteral("FileList"));
    if (fileList < 0) {
        throw Error(QStringLiteral("Couldn't find the FileList subelement."));
    }
    const QString folder = baseFolder.isEmpty() ? QFileInfo(fileName).absolutePath() : baseFolder;
    qsizetype number = 0;
    for (const int kid : doc.nodes[fileList].kids) {
        const XmlNode& node = doc.nodes[kid];
        ++number;
        if (!node.element || node.name != QLatin1String("File")) {
            throw Error(QStringLiteral("Unknown element: %1").arg(node.name));
        }
        QString path = AbookTextFromXml(node.text);
        // Only ever a local path: a relative entry (even "http://...") is a file below the playlist's folder.
        if (!path.startsWith(u'/')) {
            path = folder + u'/' + path.replace(u'\\', u'/');
        }
        path = QDir::cleanPath(path);
        if (path.toUtf8().size() > kMaxAbookPathBytes) {
            throw Error(QStringLiteral("The path of file %1 is longer than %2 bytes.")
                            .arg(number)
                            .arg(kMaxAbookPathBytes));
        }
        filePaths.append(path);
    }
}

AbookFileList LoadAbookFileList(const QString& fileName, const QString& baseFolder) {
    AbookFileList list;
    try {
        ReadAbookFileList(fileName, list.filePaths, baseFolder);
    } catch (const Error& error) {
        list.error = error.message();
    }
    return list;
}

} // namespace velmora
