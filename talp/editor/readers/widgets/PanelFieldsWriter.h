// Writes the panel fields into the options tables of panels, scroll, list and page views,
// whose generated builders name them alike.
#pragma once

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/widgets/LayoutReader.h"

namespace studio {

template <class Builder> inline void addPanelFields(Builder& b, const LayoutReader::PanelFields& f)
{
    b.add_widgetOptions(flatbuffers::Offset<CsbWidgetOptions>(f.widgetOptions.o));
    b.add_backGroundImageData(f.backGroundImageData);
    b.add_clipEnabled(f.clipEnabled);
    CsbColor bg(255, f.bgColor[0], f.bgColor[1], f.bgColor[2]);
    CsbColor start(255, f.bgStartColor[0], f.bgStartColor[1], f.bgStartColor[2]);
    CsbColor end(255, f.bgEndColor[0], f.bgEndColor[1], f.bgEndColor[2]);
    b.add_bgColor(&bg);
    b.add_bgStartColor(&start);
    b.add_bgEndColor(&end);
    b.add_colorType(f.colorType);
    b.add_bgColorOpacity(f.bgColorOpacity);
    CsbColorVector vector(f.colorVector[0], f.colorVector[1]);
    b.add_colorVector(&vector);
    CsbCapInsets caps(f.capInsets[0], f.capInsets[1], f.capInsets[2], f.capInsets[3]);
    b.add_capInsets(&caps);
    CsbSize size(f.scale9Size[0], f.scale9Size[1]);
    b.add_scale9Size(&size);
    b.add_backGroundScale9Enabled(f.scale9);
}

} // namespace studio
