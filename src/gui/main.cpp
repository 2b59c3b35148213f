// The desktop application. Until the main window exists this says so.
#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Brisola");
    QApplication::setApplicationVersion(BRISOLA_VERSION);
    QMessageBox::information(nullptr, "Brisola", "The Brisola window is not built yet; use brisola-cli to convert files.");
    return 0;
}
