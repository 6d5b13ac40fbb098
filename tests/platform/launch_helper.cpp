#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

// Acts as a launch of the program. Its arguments are the command line to hand over, where "--list=<file>"
// hands over that file's bytes as one list instead; "--serve" alone makes it the running instance
// instead, until it is killed. Prints what it became and exits as the program does: 0 after handing
// over, whether or not it was taken.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments;
    QList<QByteArray> lists;
    for (const QString& argument : app.arguments().mid(1)) {
        if (argument.startsWith(QStringLiteral("--list="))) {
            QFile file(argument.mid(7));
            if (!file.open(QIODevice::ReadOnly)) {
                return 5;
            }
            lists.append(file.readAll());
        } else {
            arguments.append(argument);
        }
    }
    QTextStream out(stdout);
    velmora::LocalSocketInstance instance;
    const bool serve = arguments == QStringList{QStringLiteral("--serve")};
    const auto role = instance.Start(serve ? QStringList() : arguments, QDir::currentPath(), lists);
    switch (role) {
    case velmora::OneInstance::Role::First:
        out << "first" << Qt::endl;
        return serve ? app.exec() : 2;
    case velmora::OneInstance::Role::SecondLaunch:
        out << "second" << Qt::endl;
        return 0;
    case velmora::OneInstance::Role::Lost:
        out << "lost" << Qt::endl;
        return 0;
    case velmora::OneInstance::Role::Unguarded:
        out << "unguarded" << Qt::endl;
        return 3;
    }
    return 4;
}
