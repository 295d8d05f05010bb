#include "tools/qrx-poll/mosquittolib.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace qrx::poll {

namespace {

// Where the module is: beside the program (the build tree), or in the
// library folder an installation puts it in.
// QRX_MQTT_MODULE names another (the tests' builds).
QStringList modulePaths() {
    const QString dir = QCoreApplication::applicationDirPath();
    QStringList paths{dir + QStringLiteral("/qrx-poll-mqtt.so"),
                      dir + QStringLiteral("/../" QRX_MODULE_DIR "/qrx-poll-mqtt.so")};
    const QString named = qEnvironmentVariable("QRX_MQTT_MODULE");
    if (!named.isEmpty())
        paths.prepend(named);
    return paths;
}

struct Loaded {
    const MosquittoLib* lib = nullptr;
    QString error;

    Loaded() {
        QString why;
        for (const QString& path : modulePaths()) {
            void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                if (QFileInfo::exists(path))
                    why = QString::fromLocal8Bit(::dlerror());
                continue;
            }
            using Functions = const MosquittoLib* (*)();
            const auto functions =
                reinterpret_cast<Functions>(::dlsym(handle, "qrx_mosquitto_functions"));
            if (functions)
                lib = functions();
            break;
        }
        if (!lib) {
            error = QStringLiteral("无法加载 MQTT 模块 qrx-poll-mqtt.so（它需要 Debian 软件包 "
                                   "libmosquitto1）%1")
                        .arg(why.isEmpty() ? QString() : QStringLiteral("：") + why);
            return;
        }
        lib->init();
    }
    ~Loaded() {
        if (lib)
            lib->cleanup(); // the library itself stays loaded until the program ends
    }
};

} // namespace

const MosquittoLib* MosquittoLib::load(QString* error) {
    static Loaded loaded;
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return loaded.lib;
}

} // namespace qrx::poll
