#include "platform/qt/qt_ipass_auth_tool.h"

#include <QProcess>
#include <QStringList>

#include "core/outside_text.h"

namespace ps {
namespace {

class QtIPassAuthTool : public IPassAuthTool {
  public:
    QtIPassAuthTool(std::string program, std::filesystem::path folder)
        : program_(std::move(program)), folder_(std::move(folder)) {}

    bool start(const std::string& arg1, const std::string& arg2, std::string& why) override {
        if (program_.empty()) {
            why = "no IPassAuthTool in Platform.ini [Libraries]";
            return false;
        }
        const QStringList args{QString::fromStdString(arg1), QString::fromStdString(arg2)};
        if (QProcess::startDetached(QString::fromStdString(program_), args,
                                    QString::fromStdString(folder_.string()))) {
            return true;
        }
        why = "cannot start " + QuotedOutside(program_);
        return false;
    }

  private:
    std::string program_;
    std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<IPassAuthTool> MakeQtIPassAuthTool(std::string program,
                                                   std::filesystem::path workingFolder) {
    return std::make_unique<QtIPassAuthTool>(std::move(program), std::move(workingFolder));
}

}  // namespace ps
