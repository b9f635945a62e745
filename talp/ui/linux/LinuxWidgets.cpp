/*
 * Hands the widget factories two makers; no edit box or video wrapper is built here, so GStreamer
 * stays unloaded.
 */
#include "talp/ui/linux/LinuxWidgets.h"

#include "talp/ui/EditBoxImpl.h"
#include "talp/ui/VideoViewWrapper.h"
#include "talp/ui/linux/EditBoxImplLinux.h"
#include "talp/ui/linux/VideoViewWrapperGst.h"

namespace talp {
namespace ui {

void installLinuxWidgets()
{
    setEditBoxImplFactory([](EditBox* editBox) -> EditBoxImpl* { return new EditBoxImplLinux(editBox); });
    // create may answer null.
    experimental::ui::setVideoViewWrapperFactory(&experimental::ui::VideoViewWrapperGst::create);
}

} // namespace ui
} // namespace talp
