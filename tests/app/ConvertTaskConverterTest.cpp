/*
 * Checks the order in which a ConvertTask is torn down. A fake converter, owned through the task's
 * pConvert, logs on its own destruction the source the task holds at that moment. The single log
 * line shows that the converter went first, while the task was still whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseConvert.h"
#include "ConvertTask.h"

namespace {

// Records its own end and what the task still held at that moment.
class FakeConvert : public CBaseConvert {
  public:
    FakeConvert(std::vector<std::string>& log, const ConvertTask& task)
        : CBaseConvert(L"/rec/a.rec", L"/out/a_convert.mkv"), m_log(log), m_task(task) {}
    ~FakeConvert() override {
        // Reads the task from inside its own destructor, so it depends on the task's strSource
        // still being alive here.
        m_log.push_back("converter deleted, source " + m_task.strSource.utf8_string());
    }
    bool WriteAudio(const std::uint8_t*, int) override { return true; }
    bool WriteVideo(const std::uint8_t*, int, bool) override { return true; }

  private:
    std::vector<std::string>& m_log;
    const ConvertTask& m_task;
};

TEST(ConvertTask, DeletingTheTaskDeletesItsConverterFirst) {
    std::vector<std::string> log;
    auto* task = new ConvertTask("/rec/a.rec", "/out", FORMAT_MKV);
    task->pConvert = new FakeConvert(log, *task);
    // Deleting the task must run the converter's destructor, which adds the one entry checked
    // below.
    delete task;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "converter deleted, source /rec/a.rec");
}

}  // namespace
