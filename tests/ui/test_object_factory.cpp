// The widget classes the editor readers create by class name.
#include <gtest/gtest.h>

#include <string>

#include "UITestSupport.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/ui/Button.h"
#include "talp/ui/CheckBox.h"
#include "talp/ui/ImageView.h"
#include "talp/ui/Layout.h"
#include "talp/ui/LoadingBar.h"
#include "talp/ui/ScrollView.h"
#include "talp/ui/Slider.h"
#include "talp/ui/Text.h"
#include "talp/ui/TextAtlas.h"
#include "talp/ui/TextBMFont.h"

using namespace talp;
using namespace talp::ui;

namespace {

// Checks that the object factory turns a class name into a live widget of the matching C++ type.
// The makes template does the lookup and the type check for each name, and the last check expects
// null for HBox.
class ObjectFactoryTest : public talp::test::UITest
{
};

template <typename T> bool makes(const std::string& name)
{
    Ref* object = ObjectFactory::getInstance()->createObject(name);
    // The null test comes first, so a name that creates nothing gives false. The dynamic_cast
    // accepts T or a subclass of it, and the description, read through Widget, must not be empty.
    return object && dynamic_cast<T*>(object) && static_cast<Widget*>(dynamic_cast<T*>(object))->getDescription() != "";
}

TEST_F(ObjectFactoryTest, WidgetClassesAreCreatedByName)
{
    EXPECT_TRUE(makes<Layout>("Layout"));
    EXPECT_TRUE(makes<ScrollView>("ScrollView"));
    EXPECT_TRUE(makes<Button>("Button"));
    EXPECT_TRUE(makes<CheckBox>("CheckBox"));
    EXPECT_TRUE(makes<Slider>("Slider"));
    EXPECT_TRUE(makes<ImageView>("ImageView"));
    EXPECT_TRUE(makes<LoadingBar>("LoadingBar"));
    EXPECT_TRUE(makes<Text>("Text"));
    EXPECT_TRUE(makes<TextBMFont>("TextBMFont"));
    EXPECT_TRUE(makes<TextAtlas>("TextAtlas"));
    EXPECT_EQ(ObjectFactory::getInstance()->createObject("HBox"), nullptr);
}

} // namespace
