#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("QRX5600/MVL1900模块测试设置程序"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
