#include "platform/qt/qt_program_launcher.h"

#include <QProcess>
#include <QStringList>

namespace ps {
namespace {

class QtProgramLauncher : public ProgramLauncher {
  public:
    bool startDetached(const std::string& program, const std::vector<std::string>& args) override {
        QStringList list;
        for (const auto& a : args) list << QString::fromStdString(a);
        return QProcess::startDetached(QString::fromStdString(program), list);
    }
};

}  // namespace

std::unique_ptr<ProgramLauncher> MakeQtProgramLauncher() {
    return std::make_unique<QtProgramLauncher>();
}

}  // namespace ps
