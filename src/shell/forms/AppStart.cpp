#include "shell/forms/AppStart.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "shell/Codec.h"
#include "shell/Commonfunc.h"
#include "shell/DocumentType.h"
#include "shell/StringTable.h"
#include "shell/forms/QtCodec.h"
#include "shell/forms/QtUiServices.h"
#include "shell/forms/SingleInstance.h"
#include "shell/forms/TPVMainForm.h"
#include "shell/forms/UiFont.h"

namespace {

QString InstanceSocket(const AppPaths& paths) { return FromNativePath(paths.tempFolder + "instance"); }

}  // namespace

// Removes the private folder of one run: its two (emptied) preview folders,
// the instance socket and the folder itself.
static void RemoveRunFolder(const AppPaths& paths) {
    ::rmdir(FsName(paths.mainPreviewFolder).c_str());
    ::rmdir(FsName(paths.wizardPreviewFolder).c_str());
    ::unlink(FsName(paths.tempFolder + "instance").c_str());
    ::rmdir(FsName(paths.tempFolder).c_str());
}

// "--print-paths": where this program looks for what it ships and keeps,
// computed as a run computes them, and the HTML templates found there (every
// folder under the template root that holds an "index.html", "preview"
// folders left out, as the template chooser lists them). Shows whether an
// installation is complete without opening a window.
static int PrintPaths() {
    const PathEnvironment env = CurrentPathEnvironment();
    const AppPaths paths = ComputeAppPaths(env);
    const auto show = [](const std::string& path) { return FromNativePath(path).toLocal8Bit(); };
    std::printf("program: %s\n", show(env.exePath).constData());
    std::printf("installation folder: %s\n", show(paths.installFolder).constData());
    const QString root = FromNativePath(paths.htmlTemplateRoot);
    QStringList templates;
    if (!paths.htmlTemplateRoot.empty()) {
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString folder = it.next();
            const QString relative = folder.mid(root.size());
            if (relative.split(QLatin1Char('/')).contains(QStringLiteral("preview"))) continue;
            if (QFileInfo(folder + QStringLiteral("/index.html")).isFile()) templates << relative;
        }
    }
    templates.sort();
    std::printf("HTML templates: %s (%s)\n", show(paths.htmlTemplateRoot).constData(),
                QDir(root).exists() && !paths.htmlTemplateRoot.empty()
                    ? QByteArray::number(templates.size()).constData()
                    : "missing");
    for (const QString& t : std::as_const(templates)) std::printf("  %s\n", t.toLocal8Bit().constData());
    std::printf(
        "manual: %s (%s)\n", show(paths.manual).constData(),
        !paths.manual.empty() && QFileInfo(FromNativePath(paths.manual)).isFile() ? "present" : "missing");
    std::printf("data folder: %s\n", show(paths.dataFolder).constData());
    std::printf("settings file: %s\n", show(paths.settingsFile).constData());
    return 0;
}

int RunApplication(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--print-paths") == 0) return PrintPaths();

    // The web views refuse to start as root without this.
    if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);

    QApplication app(argc, argv);
    // The pictures are compiled into the UI library, which is static: the
    // linker keeps them only when something refers to them.
    Q_INIT_RESOURCE(resources);
    QApplication::setApplicationName(Str(900));
    // The desktop finds the application's entry and icon under this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("pelvane-personal"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/about.svg")));
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setFont(ChooseUiFont(QApplication::font()));
    try {
        PathEnvironment env = CurrentPathEnvironment();
        AppPaths paths = ComputeAppPaths(env);
        QString tempProblem = FromCp932(SecureTempFolder(paths, env.uid));
        SetAppPaths(paths);
        SetUiServices(std::make_shared<QtUiServices>());

        QStringList arguments = app.arguments().mid(1);
        TSingleInstance instance(InstanceSocket(paths));
        if (!paths.tempFolder.empty() && !instance.Listen()) {
            QByteArray path = arguments.isEmpty() ? QByteArray() : QFile::encodeName(arguments.first());
            QString error;
            if (!TSingleInstance::HandOver(InstanceSocket(paths), path, &error) && !error.isEmpty()) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(Str(900)), qPrintable(error));
            }
            return 1;
        }

        RegisterDocumentType(env.exePath, env.xdgDataHome, env.home);

        TPVMainForm form(arguments);
        if (!env.problem.empty()) form.AddStartupProblem(FromCp932(env.problem));
        if (!tempProblem.isEmpty()) {
            form.AddStartupProblem(tempProblem + (paths.tempFolder.empty()
                                                      ? QStringLiteral(" No private temporary folder could be made; "
                                                                       "HTML mail and previews cannot be used.")
                                                      : QStringLiteral(" A private folder is used instead: ") +
                                                            FromNativePath(paths.tempFolder)));
        }
        QObject::connect(&instance, &TSingleInstance::activateRequested, &form, &TPVMainForm::BringToFront);
        QObject::connect(&instance, &TSingleInstance::documentHandedOver, &form,
                         &TPVMainForm::OpenHandedOverDocument);
        form.show();
        int code = app.exec();
        // A fallback folder was made for this run only: leave nothing behind.
        if (!tempProblem.isEmpty() && !paths.tempFolder.empty()) RemoveRunFolder(paths);
        return code;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, Str(900), QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
