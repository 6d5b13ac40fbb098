#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

// Acts as a launch of the program. Its arguments are the command line to hand over; "--serve" alone
// makes it the running instance instead, until it is killed. Prints what it became and exits as the
// program does: 0 after handing over.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    QTextStream out(stdout);
    velmora::LocalSocketInstance instance;
    const bool serve = arguments == QStringList{QStringLiteral("--serve")};
    const auto role = instance.Start(serve ? QStringList() : arguments, QDir::currentPath());
    switch (role) {
    case velmora::OneInstance::Role::First:
        out << "first" << Qt::endl;
        return serve ? app.exec() : 2;
    case velmora::OneInstance::Role::SecondLaunch:
        out << "second" << Qt::endl;
        return 0;
    case velmora::OneInstance::Role::Unguarded:
        out << "unguarded" << Qt::endl;
        return 3;
    }
    return 4;
}
