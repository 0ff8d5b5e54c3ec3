import QtQuick
import QtQuick.Controls.Material as M

// A dialog's buttons lie on the dialog's own surface (which has round corners).
M.DialogButtonBox {
    background: Item {}
}
