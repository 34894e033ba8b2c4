// Small hand-built records for unit tests of the geometry and the renderer.
#pragma once

#include "base/report.h"
#include "geometry/object.h"
#include "scene/settings.h"
#include "test_support.h"

#include <deque>
#include <initializer_list>

namespace lumivex::testing {

// Owns the records of one test; lists are linked in the order given.
class object_store {
public:
    object_store() { set_defaults(g); }

    global_info g;

    object& ray(vector origin, vector direction)
    {
        object& r = fresh(RAY);
        r.loc = origin;
        r.vect1 = direction;
        return r;
    }

    object& sphere(vector centre, double radius)
    {
        object& s = fresh(SPHERE);
        s.loc = centre;
        s.vect1 = {radius, 0, 0};
        s.pre_k = radius * radius;
        return s;
    }

    object& lamp(vector position, double dist)
    {
        object& l = fresh(LAMP);
        l.loc = position;
        l.vect1 = {1, dist, 0};
        l.attr.amb = {255, 255, 255};
        l.attr.diff = {255, 255, 255};
        return l;
    }

    object& box(std::initializer_list<object*> contents)
    {
        object& b = fresh(BBOX);
        b.child = link(contents);
        return b;
    }

    // Links the records through next, first to last; returns the first.
    static object* link(std::initializer_list<object*> records)
    {
        object* first = nullptr;
        object* last = nullptr;
        for (object* r : records) {
            r->next = nullptr;
            if (last == nullptr)
                first = r;
            else
                last->next = r;
            last = r;
        }
        return first;
    }

    object& fresh(int16_t type)
    {
        object& o = records_.emplace_back();
        o.type = type;
        o.attr = g.scene.defaults;
        o.xmult = 1.0;
        o.ymult = 1.0;
        return o;
    }

private:
    std::deque<object> records_;
};

} // namespace lumivex::testing
