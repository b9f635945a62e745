// Ordered container of Ref pointers that holds one reference per stored occurrence.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <vector>

#include <sys/types.h>

#include "talp/foundation/Macros.h"
#include "talp/foundation/Ref.h"

namespace talp {

// Each slot owns one reference to its object: the methods that put a pointer in retain it, and
// those that take one out release it. Moving pointers inside the vector or between vectors leaves
// the counts alone. Searches compare pointers, not the objects' contents.
template <class T> class Vector
{
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    // Assigning through this iterator would swap a pointer without touching the counts; replace is
    // the way to exchange an object.
    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }
    reverse_iterator rbegin() { return _data.rbegin(); }
    const_reverse_iterator rbegin() const { return _data.rbegin(); }
    reverse_iterator rend() { return _data.rend(); }
    const_reverse_iterator rend() const { return _data.rend(); }

    Vector() : _data()
    {
        // Checked in the constructor, so a Vector of a type that is only forward-declared can be
        // named before the type is complete.
        static_assert(std::is_convertible<T, Ref*>::value, "Vector holds pointers to Ref-derived objects");
    }

    // Reserves room only: Vector(8) still has size 0.
    explicit Vector(ssize_t capacity) : _data()
    {
        static_assert(std::is_convertible<T, Ref*>::value, "Vector holds pointers to Ref-derived objects");
        reserve(capacity);
    }

    Vector(std::initializer_list<T> list)
    {
        for (auto& element : list)
            pushBack(element);
    }

    ~Vector() { clear(); }

    Vector(const Vector<T>& other)
    {
        // Copying the std::vector copies just the pointers; the counts catch up in the next line.
        _data = other._data;
        addRefForAllObjects();
    }

    // The references travel with the pointers, so no count changes.
    Vector(Vector<T>&& other) noexcept { _data = std::move(other._data); }

    Vector<T>& operator=(const Vector<T>& other)
    {
        // Without this test a self-assignment would clear the vector and then copy nothing.
        // Objects held by both vectors survive clear, as other has its own reference to them.
        if (this != &other) {
            clear();
            _data = other._data;
            addRefForAllObjects();
        }
        return *this;
    }

    Vector<T>& operator=(Vector<T>&& other) noexcept
    {
        if (this != &other) {
            clear();
            _data = std::move(other._data);
        }
        return *this;
    }

    void reserve(ssize_t n) { _data.reserve(n); }
    ssize_t capacity() const { return _data.capacity(); }
    ssize_t size() const { return _data.size(); }
    bool empty() const { return _data.empty(); }
    ssize_t max_size() const { return _data.max_size(); }

    // -1 when absent.
    ssize_t getIndex(T object) const
    {
        auto iter = std::find(_data.begin(), _data.end(), object);
        if (iter != _data.end()) return iter - _data.begin();
        return -1;
    }

    const_iterator find(T object) const { return std::find(_data.begin(), _data.end(), object); }
    iterator find(T object) { return std::find(_data.begin(), _data.end(), object); }

    // The result is borrowed: no reference is added, so retain it to keep it beyond its stay in
    // the vector.
    T at(ssize_t index) const
    {
        TP_ASSERT(index >= 0 && index < size(), "index out of range in Vector::at");
        return _data[index];
    }
    T front() const { return _data.front(); }
    T back() const { return _data.back(); }

    // Draws from std::rand, so the sequence follows std::srand; null when empty.
    T getRandomObject() const
    {
        if (!_data.empty()) {
            ssize_t randIdx = std::rand() % _data.size();
            return *(_data.begin() + randIdx);
        }
        return nullptr;
    }

    bool contains(T object) const { return std::find(_data.begin(), _data.end(), object) != _data.end(); }

    // True for the same pointers in the same order; [a, b] and [b, a] differ.
    bool equals(const Vector<T>& other) const
    {
        if (size() != other.size()) return false;
        for (ssize_t i = 0; i < size(); ++i) {
            if (at(i) != other.at(i)) return false;
        }
        return true;
    }

    void pushBack(T object)
    {
        TP_ASSERT(object != nullptr, "Vector cannot hold null");
        _data.push_back(object);
        // The caller's own reference stays the caller's to release. Adding the same object twice
        // retains it twice.
        object->retain();
    }

    void pushBack(const Vector<T>& other)
    {
        // Copy first: other may be this very vector.
        std::vector<T> items = other._data;
        for (const auto& obj : items) {
            _data.push_back(obj);
            obj->retain();
        }
    }

    // index may equal size, which appends.
    void insert(ssize_t index, T object)
    {
        TP_ASSERT(index >= 0 && index <= size(), "index out of range in Vector::insert");
        TP_ASSERT(object != nullptr, "Vector cannot hold null");
        _data.insert(_data.begin() + index, object);
        object->retain();
    }

    void popBack()
    {
        TP_ASSERT(!_data.empty(), "no objects in Vector");
        // The slot goes before the release, which may delete the object.
        auto last = _data.back();
        _data.pop_back();
        last->release();
    }

    // [a, b, a] becomes [b, a] by default and [b] with removeAll, with one release per slot
    // removed. An absent object changes nothing.
    void eraseObject(T object, bool removeAll = false)
    {
        TP_ASSERT(object != nullptr, "Vector cannot hold null");
        if (removeAll) {
            for (auto iter = _data.begin(); iter != _data.end();) {
                if (*iter == object) {
                    // erase returns the element after the gap, so the iterator is stepped by hand
                    // just in the other branch.
                    iter = _data.erase(iter);
                    object->release();
                } else {
                    ++iter;
                }
            }
        } else {
            auto iter = std::find(_data.begin(), _data.end(), object);
            if (iter != _data.end()) {
                _data.erase(iter);
                object->release();
            }
        }
    }

    // Releases first, because after the erase position no longer leads to the object. Returns the
    // iterator to the element that followed.
    iterator erase(iterator position)
    {
        TP_ASSERT(position >= _data.begin() && position < _data.end(), "invalid position in Vector::erase");
        (*position)->release();
        return _data.erase(position);
    }

    iterator erase(iterator first, iterator last)
    {
        for (auto iter = first; iter != last; ++iter)
            (*iter)->release();
        return _data.erase(first, last);
    }

    iterator erase(ssize_t index)
    {
        TP_ASSERT(!_data.empty() && index >= 0 && index < size(), "invalid index in Vector::erase");
        auto it = std::next(begin(), index);
        (*it)->release();
        return _data.erase(it);
    }

    // Capacity is kept.
    void clear()
    {
        for (auto it = std::begin(_data); it != std::end(_data); ++it)
            (*it)->release();
        _data.clear();
    }

    // Swaps the first occurrence of each; both must be present. Counts stay as they are, since no
    // pointer enters or leaves.
    void swap(T object1, T object2)
    {
        ssize_t idx1 = getIndex(object1);
        ssize_t idx2 = getIndex(object2);
        TP_ASSERT(idx1 >= 0 && idx2 >= 0, "invalid object in Vector::swap");
        std::swap(_data[idx1], _data[idx2]);
    }

    void swap(ssize_t index1, ssize_t index2)
    {
        TP_ASSERT(index1 >= 0 && index1 < size() && index2 >= 0 && index2 < size(), "invalid index");
        std::swap(_data[index1], _data[index2]);
    }

    void replace(ssize_t index, T object)
    {
        TP_ASSERT(index >= 0 && index < size(), "invalid index in Vector::replace");
        TP_ASSERT(object != nullptr, "Vector cannot hold null");
        // Retain first so replacing an object with itself never frees it.
        object->retain();
        _data[index]->release();
        _data[index] = object;
    }

    void reverse() { std::reverse(std::begin(_data), std::end(_data)); }

    void shrinkToFit() { _data.shrink_to_fit(); }

    const std::vector<T>& data() const { return _data; }

protected:
    // Only for use right after the raw pointers were copied; a second call would add references
    // that nothing releases.
    void addRefForAllObjects()
    {
        for (const auto& obj : _data)
            obj->retain();
    }

    // Holds no null: the methods call retain and release on the entries without testing them.
    std::vector<T> _data;
};

} // namespace talp
