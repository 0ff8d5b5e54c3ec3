// The floor for the start-up figures: the least a Qt Quick program with the Material style does
// to show content, a window of the program's size with a page, a bar and a text in it. Measured
// by startup_probe like the program itself, so the program's figures read as ratios to it.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls.Material
ApplicationWindow {
    width: 420; height: 820; visible: true
    title: "Reference"
    Label { anchors.centerIn: parent; text: "Reference 参考" }
    footer: ToolBar { Label { anchors.centerIn: parent; text: "Tabs" } }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
