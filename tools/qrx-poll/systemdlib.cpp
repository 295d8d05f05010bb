/*
 * Loads the systemd helper module once per process with dlopen and hands out its function table.
 * SystemdLib::load keeps the result in a function-local static Loaded, so the search runs on the
 * first call only, and later calls reuse its table or its error text.
 */
#include "tools/qrx-poll/systemdlib.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace qrx::poll {

namespace {

// Holds the result of the one search: lib when the module gave its table, otherwise null with
// error set.
struct Loaded {
    const SystemdLib* lib = nullptr;
    QString error;

    Loaded() {
        // Beside the program (the build tree), or in the library folder an
        // installation puts it in.
        const QString dir = QCoreApplication::applicationDirPath();
        QString why;
        // Two places are tried in order, and the first path that dlopen accepts ends the search.
        for (const QString& path :
             {dir + QStringLiteral("/qrx-poll-systemd.so"),
              dir + QStringLiteral("/../" QRX_MODULE_DIR "/qrx-poll-systemd.so")}) {
            void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                // The loader's message is kept only for a file that exists but would not load,
                // such as one whose libraries are missing. A path that simply is not there adds no
                // detail, and a later failure overwrites an earlier one.
                if (QFileInfo::exists(path))
                    why = QString::fromLocal8Bit(::dlerror());
                continue;
            }
            using Functions = const SystemdLib* (*)();
            const auto functions =
                reinterpret_cast<Functions>(::dlsym(handle, "qrx_systemd_functions"));
            if (functions)
                lib = functions();
            // The search stops at the first opened module even when it lacks
            // qrx_systemd_functions; lib then stays null and error gets no loader detail.
            break;
        }
        if (!lib)
            error =
                QStringLiteral("无法加载 systemd 模块 qrx-poll-systemd.so（它需要 Debian 软件包 "
                               "libsystemd0），不向 systemd 报告状态%1")
                    .arg(why.isEmpty() ? QString() : QStringLiteral("：") + why);
    }
};

} // namespace

const SystemdLib* SystemdLib::load(QString* error) {
    // Constructed once, on the first call; C++ makes this initialization thread-safe.
    static Loaded loaded;
    // error is written only on failure and only when the caller passed somewhere to put it.
    if (!loaded.lib && error)
        *error = loaded.error;
    return loaded.lib;
}

} // namespace qrx::poll
