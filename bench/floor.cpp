// The floor of start-up for a Qt 6 Widgets window: what no Qt program showing a window can go
// below. It shows a 500 x 230 window with one label, draws it, writes the file named by its one
// argument once the window is on screen, and quits. bench/compare runs it beside the program.
//   floor <file to write>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QApplication application(argc, argv);
  QWidget window;
  window.setFixedSize(500, 230);
  window.setWindowTitle(QStringLiteral("Floor"));
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("Preparing the update…"), &window));
  // As the program does: show and draw inside the first turn of the event loop, then write.
  QTimer::singleShot(0, &window, [&window, path = QString::fromLocal8Bit(argv[1])] {
    window.show();
    window.repaint();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("{}");
    file.close();
    QCoreApplication::exit(0);
  });
  return QApplication::exec();
}
