// Compiled as a file of the engine layer: widgets live only in the shell and the dialogs,
// so the widget header must not be found.
#include <QWidget>
