// The floor for the start-up and keystroke figures: the least a Qt Quick program with the Material
// style does to show content, a window of the program's size with a page, a bar and a text in it.
// With --search it also has a search field at the top, and the page shows what is typed into it in
// large type where the program shows its list: one frame per key, the least a keystroke can cost.
// Measured by startup_probe and ui_probe like the program itself, so the program's figures read as
// ratios to it.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

#include <cstring>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const bool search = argc > 1 && !std::strcmp(argv[1], "--search");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    if (!search) {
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
    } else {
        engine.loadData(R"(
import QtQuick
import QtQuick.Controls.Material
ApplicationWindow {
    width: 420; height: 820; visible: true
    title: "Reference"
    header: ToolBar { Label { anchors.centerIn: parent; text: "Reference 参考" } }
    TextField { id: field; x: 8; y: 4; width: parent.width - 16; placeholderText: "Search" }
    Label {
        x: 8; y: 120; width: parent.width - 16
        text: field.text === "" ? "Everything" : field.text
        font.pixelSize: 40
        wrapMode: Text.Wrap
    }
    footer: ToolBar { Label { anchors.centerIn: parent; text: "Tabs" } }
}
)");
    }
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
