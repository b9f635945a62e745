// 4x4 float matrix for transforms and projections. Column-major: element
// (row r, column c) is m[4c + r]; m[12..14] hold the translation; vectors are
// columns multiplied on the right.
#pragma once

#include "talp/foundation/Vec3.h"
#include "talp/foundation/Vec4.h"

namespace talp {

class Quaternion;

class Mat4
{
public:
    float m[16];

    // Identity.
    constexpr Mat4() : m{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}
    {
    }
    // Arguments row by row (m11, m12, ..., m44), stored column-major.
    constexpr Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
                   float m32, float m33, float m34, float m41, float m42, float m43, float m44)
        : m{m11, m21, m31, m41, m12, m22, m32, m42, m13, m23, m33, m43, m14, m24, m34, m44}
    {
    }
    // Sixteen values in column-major order.
    explicit Mat4(const float* mat);
    Mat4(const Mat4& copy) = default;
    Mat4& operator=(const Mat4& other) = default;

    static void createLookAt(const Vec3& eyePosition, const Vec3& targetPosition, const Vec3& up, Mat4* dst);
    static void createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ, float targetCenterX,
                             float targetCenterY, float targetCenterZ, float upX, float upY, float upZ, Mat4* dst);
    // Field of view in degrees; dst is left as it was for a degenerate angle.
    static void createPerspective(float fieldOfView, float aspectRatio, float zNearPlane, float zFarPlane, Mat4* dst);
    static void createOrthographic(float width, float height, float zNearPlane, float zFarPlane, Mat4* dst);
    static void createOrthographicOffCenter(float left, float right, float bottom, float top, float zNearPlane,
                                            float zFarPlane, Mat4* dst);
    static void createScale(const Vec3& scale, Mat4* dst);
    static void createScale(float xScale, float yScale, float zScale, Mat4* dst);
    // Rotation of a unit quaternion.
    static void createRotation(const Quaternion& quat, Mat4* dst);
    // Rotation by angle (radians) about an axis (normalised here).
    static void createRotation(const Vec3& axis, float angle, Mat4* dst);
    static void createRotationX(float angle, Mat4* dst);
    static void createRotationY(float angle, Mat4* dst);
    static void createRotationZ(float angle, Mat4* dst);
    static void createTranslation(const Vec3& translation, Mat4* dst);
    static void createTranslation(float xTranslation, float yTranslation, float zTranslation, Mat4* dst);

    void add(float scalar);
    void add(float scalar, Mat4* dst) const;
    void add(const Mat4& mat);
    static void add(const Mat4& m1, const Mat4& m2, Mat4* dst);

    // Scale, rotation and translation of a matrix built from them; each output may be null.
    bool decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const;
    float determinant() const;
    void getScale(Vec3* scale) const;
    bool getRotation(Quaternion* rotation) const;
    void getTranslation(Vec3* translation) const;
    void getUpVector(Vec3* dst) const;
    void getDownVector(Vec3* dst) const;
    void getLeftVector(Vec3* dst) const;
    void getRightVector(Vec3* dst) const;
    void getForwardVector(Vec3* dst) const;
    void getBackVector(Vec3* dst) const;

    // False (matrix unchanged) when the determinant is almost zero.
    bool inverse();
    // The inverted copy, or the unchanged copy when singular.
    Mat4 getInversed() const
    {
        Mat4 mat(*this);
        mat.inverse();
        return mat;
    }
    bool isIdentity() const;

    void multiply(float scalar);
    void multiply(float scalar, Mat4* dst) const;
    static void multiply(const Mat4& mat, float scalar, Mat4* dst);
    // this = this * mat
    void multiply(const Mat4& mat);
    // dst = m1 * m2 (dst may be either factor)
    static void multiply(const Mat4& m1, const Mat4& m2, Mat4* dst);

    void negate();
    Mat4 getNegated() const
    {
        Mat4 mat(*this);
        mat.negate();
        return mat;
    }

    // The in-place rotations, scales and translations apply the new factor on the
    // right: they act on a point before the existing transform.
    void rotate(const Quaternion& q);
    void rotate(const Quaternion& q, Mat4* dst) const;
    void rotate(const Vec3& axis, float angle);
    void rotate(const Vec3& axis, float angle, Mat4* dst) const;
    void rotateX(float angle);
    void rotateX(float angle, Mat4* dst) const;
    void rotateY(float angle);
    void rotateY(float angle, Mat4* dst) const;
    void rotateZ(float angle);
    void rotateZ(float angle, Mat4* dst) const;
    void scale(float value);
    void scale(float value, Mat4* dst) const;
    void scale(float xScale, float yScale, float zScale);
    void scale(float xScale, float yScale, float zScale, Mat4* dst) const;
    void scale(const Vec3& s);
    void scale(const Vec3& s, Mat4* dst) const;

    // Row by row, stored column-major (as the sixteen-value constructor).
    void set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
             float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    // Sixteen values in column-major order.
    void set(const float* mat);
    void set(const Mat4& mat) { *this = mat; }
    void setIdentity();
    void setZero();

    void subtract(const Mat4& mat);
    static void subtract(const Mat4& m1, const Mat4& m2, Mat4* dst);

    // Point forms (w = 1).
    void transformPoint(Vec3* point) const { transformVector(point->x, point->y, point->z, 1.0f, point); }
    void transformPoint(const Vec3& point, Vec3* dst) const { transformVector(point.x, point.y, point.z, 1.0f, dst); }
    // Direction forms (w = 0).
    void transformVector(Vec3* vector) const { transformVector(vector->x, vector->y, vector->z, 0.0f, vector); }
    void transformVector(const Vec3& vector, Vec3* dst) const
    {
        transformVector(vector.x, vector.y, vector.z, 0.0f, dst);
    }
    // x', y', z' of (x, y, z, w); no division by w.
    void transformVector(float x, float y, float z, float w, Vec3* dst) const
    {
        const float rx = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
        const float ry = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
        const float rz = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
        dst->x = rx;
        dst->y = ry;
        dst->z = rz;
    }
    void transformVector(Vec4* vector) const { transformVector(*vector, vector); }
    void transformVector(const Vec4& vector, Vec4* dst) const;

    void translate(float x, float y, float z);
    void translate(float x, float y, float z, Mat4* dst) const;
    void translate(const Vec3& t) { translate(t.x, t.y, t.z); }
    void translate(const Vec3& t, Mat4* dst) const { translate(t.x, t.y, t.z, dst); }

    void transpose();
    Mat4 getTransposed() const
    {
        Mat4 mat(*this);
        mat.transpose();
        return mat;
    }

    Mat4 operator+(const Mat4& mat) const
    {
        Mat4 r;
        add(*this, mat, &r);
        return r;
    }
    Mat4& operator+=(const Mat4& mat)
    {
        add(mat);
        return *this;
    }
    Mat4 operator-(const Mat4& mat) const
    {
        Mat4 r;
        subtract(*this, mat, &r);
        return r;
    }
    Mat4& operator-=(const Mat4& mat)
    {
        subtract(mat);
        return *this;
    }
    Mat4 operator-() const { return getNegated(); }
    Mat4 operator*(const Mat4& mat) const
    {
        Mat4 r;
        multiply(*this, mat, &r);
        return r;
    }
    Mat4& operator*=(const Mat4& mat)
    {
        multiply(mat);
        return *this;
    }
    bool operator==(const Mat4& mat) const;
    bool operator!=(const Mat4& mat) const { return !(*this == mat); }

    static const Mat4 ZERO;
    static const Mat4 IDENTITY;
};

// Direction and homogeneous transforms: m * v.
inline Vec3 operator*(const Mat4& m, const Vec3& v)
{
    Vec3 r;
    m.transformVector(v, &r);
    return r;
}
inline Vec3& operator*=(Vec3& v, const Mat4& m)
{
    m.transformVector(&v);
    return v;
}
inline Vec4 operator*(const Mat4& m, const Vec4& v)
{
    Vec4 r;
    m.transformVector(v, &r);
    return r;
}
inline Vec4& operator*=(Vec4& v, const Mat4& m)
{
    m.transformVector(&v);
    return v;
}

} // namespace talp
