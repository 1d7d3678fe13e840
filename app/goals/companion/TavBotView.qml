import QtQuick
import QtQuick3D
import Zorvy.Companion

// The goal coach Tav: a small robot built from generated shapes that paces left and right,
// bobs and glances about, in a transparent 3D view. A click anywhere on the view calls
// `onTap` once when one is set. `excited` makes the robot pace faster: the pace sequence is
// built 1.8 times shorter when the view is created excited, and runs at speed 1.8 while it is
// excited. Lengths are the robot's own units × 100. The motion's clock asks for the frames:
// only while the view is visible in a shown, uncovered window, and no more often than the
// motion needs (at most 30 a second), so an idle or hidden robot costs little.
View3D {
    id: bot

    property bool excited: false
    // An optional function without arguments; absent (null) means clicks do nothing.
    property var onTap: null

    readonly property real unit: 100

    function degrees(radians: real): real {
        return radians * 180 / Math.PI
    }

    camera: camera

    environment: SceneEnvironment {
        backgroundMode: SceneEnvironment.Transparent
        clearColor: "transparent"
        // Four samples a pixel, taken by drawing at twice the size each way: on the software
        // rasteriser a third of the cost of four-times multisampling, the same edges.
        antialiasingMode: SceneEnvironment.SSAA
        antialiasingQuality: SceneEnvironment.High
        // The grey gradient, prefiltered when the program was built: the engine takes it as
        // it is, where it would otherwise prefilter it in each new view's first frame.
        lightProbe: Texture {
            source: "qrc:/qt/qml/Zorvy/Companion/tavprobe.ktx"
        }
        probeExposure: 1.35
    }

    TavMotionClock {
        id: motion
        objectName: "motionClock"
        excited: bot.excited
        unit: bot.unit
        view: bot
        // The view's height spans the camera's field of view at the robot's distance.
        pixelsPerUnit: bot.height / (2 * camera.z * Math.tan(camera.fieldOfView * Math.PI / 360)) * bot.unit
    }

    TapHandler {
        onTapped: {
            const action = bot.onTap
            if (typeof action === "function")
                action()
        }
    }

    component BrushedMetal: PrincipledMaterial {
        baseColor: Qt.rgba(0.82, 0.82, 0.82, 1)
        metalness: 0.9
        roughness: 0.32
    }
    component DarkJoint: PrincipledMaterial {
        baseColor: Qt.rgba(0.16, 0.16, 0.16, 1)
        metalness: 0.75
        roughness: 0.45
    }
    component LedGlow: PrincipledMaterial {
        lighting: PrincipledMaterial.NoLighting
        baseColor: Qt.rgba(0.35, 0.95, 0.62, 1)
        emissiveFactor: Qt.vector3d(0.35, 0.95, 0.62)
    }
    component VisorGlass: PrincipledMaterial {
        baseColor: Qt.rgba(0.05, 0.05, 0.05, 1)
        metalness: 0.2
        roughness: 0.08
    }

    BrushedMetal {
        id: brushedMetal
    }
    DarkJoint {
        id: darkJoint
    }
    VisorGlass {
        id: visorGlass
    }

    PerspectiveCamera {
        id: camera
        fieldOfView: 40
        fieldOfViewOrientation: PerspectiveCamera.Vertical
        position: Qt.vector3d(0, 22, 340)
        // Pointed at (0, 5, 0): tilted down by the angle whose tangent is 17 / 340, so the whole
        // robot, feet included, stands inside the view with a margin below.
        eulerRotation.x: -bot.degrees(Math.atan2(22 - 5, 340))
    }

    // The key light: turned about x, then about y within it, as its Euler angles give.
    Node {
        eulerRotation.x: bot.degrees(-0.65)
        DirectionalLight {
            eulerRotation.y: bot.degrees(-0.7)
            brightness: 0.9
            color: "white"
        }
    }

    PointLight {
        position: Qt.vector3d(-200, 160, 220)
        brightness: 0.42
        color: Qt.rgba(0.55, 1.0, 0.78, 1)
        constantFade: 1
        linearFade: 0
        quadraticFade: 0
    }

    Node {
        id: robot
        objectName: "tav"
        position: Qt.vector3d(motion.offsetX, -78 + motion.bob, 0)
        eulerRotation.y: bot.degrees(0.35) + motion.yawDegrees

        Model {
            objectName: "torso"
            position: Qt.vector3d(0, 62, 0)
            geometry: TavShape { kind: TavShape.Box; width: 78; height: 86; length: 52; radius: 16 }
            materials: [brushedMetal]
        }
        Model {
            objectName: "waist"
            position: Qt.vector3d(0, 14, 0)
            geometry: TavShape { kind: TavShape.Cylinder; radius: 26; height: 16 }
            materials: [darkJoint]
        }
        Model {
            objectName: "chestLight"
            position: Qt.vector3d(0, 72, 27)
            eulerRotation.x: 90
            geometry: TavShape { kind: TavShape.Cylinder; radius: 7; height: 2 }
            materials: [LedGlow {}]
        }
        Node {
            objectName: "head"
            position: Qt.vector3d(0, 132, 0)
            eulerRotation.y: motion.headYawDegrees

            Model {
                objectName: "headShell"
                geometry: TavShape { kind: TavShape.Box; width: 56; height: 44; length: 48; radius: 13 }
                materials: [brushedMetal]
            }
            Model {
                objectName: "visor"
                position: Qt.vector3d(0, 2, 23.5)
                geometry: TavShape { kind: TavShape.Box; width: 42; height: 22; length: 5; radius: 8 }
                materials: [visorGlass]
            }
            Model {
                objectName: "eye"
                position: Qt.vector3d(-10, 3, 26.5)
                geometry: TavShape { kind: TavShape.Sphere; radius: 4.5 }
                materials: [LedGlow {}]
            }
            Model {
                objectName: "eye"
                position: Qt.vector3d(10, 3, 26.5)
                geometry: TavShape { kind: TavShape.Sphere; radius: 4.5 }
                materials: [LedGlow {}]
            }
        }
        Model {
            objectName: "neck"
            position: Qt.vector3d(0, 110, 0)
            geometry: TavShape { kind: TavShape.Cylinder; radius: 9; height: 14 }
            materials: [darkJoint]
        }
        Model {
            objectName: "antenna"
            position: Qt.vector3d(14, 162, 0)
            geometry: TavShape { kind: TavShape.Cylinder; radius: 1.5; height: 20 }
            materials: [darkJoint]
        }
        Model {
            objectName: "antennaTip"
            position: Qt.vector3d(14, 173, 0)
            geometry: TavShape { kind: TavShape.Sphere; radius: 4 }
            materials: [LedGlow {}]
        }
        // Shoulder, arm and hand on the negative x side, then on the positive.
        Model {
            objectName: "shoulder"
            position: Qt.vector3d(-48, 92, 0)
            geometry: TavShape { kind: TavShape.Sphere; radius: 13 }
            materials: [darkJoint]
        }
        Model {
            objectName: "arm"
            position: Qt.vector3d(-55, 60, 0)
            eulerRotation.z: bot.degrees(0.16)
            geometry: TavShape { kind: TavShape.Capsule; radius: 7.5; height: 56 }
            materials: [brushedMetal]
        }
        Model {
            objectName: "hand"
            position: Qt.vector3d(-60, 32, 0)
            geometry: TavShape { kind: TavShape.Sphere; radius: 9 }
            materials: [darkJoint]
        }
        Model {
            objectName: "shoulder"
            position: Qt.vector3d(48, 92, 0)
            geometry: TavShape { kind: TavShape.Sphere; radius: 13 }
            materials: [darkJoint]
        }
        Model {
            objectName: "arm"
            position: Qt.vector3d(55, 60, 0)
            eulerRotation.z: bot.degrees(-0.16)
            geometry: TavShape { kind: TavShape.Capsule; radius: 7.5; height: 56 }
            materials: [brushedMetal]
        }
        Model {
            objectName: "hand"
            position: Qt.vector3d(60, 32, 0)
            geometry: TavShape { kind: TavShape.Sphere; radius: 9 }
            materials: [darkJoint]
        }
        // Leg and foot on the negative x side, then on the positive.
        Model {
            objectName: "leg"
            position: Qt.vector3d(-20, -2, 0)
            geometry: TavShape { kind: TavShape.Capsule; radius: 9; height: 34 }
            materials: [darkJoint]
        }
        Model {
            objectName: "foot"
            position: Qt.vector3d(-20, -22, 4)
            geometry: TavShape { kind: TavShape.Box; width: 26; height: 10; length: 38; radius: 5 }
            materials: [brushedMetal]
        }
        Model {
            objectName: "leg"
            position: Qt.vector3d(20, -2, 0)
            geometry: TavShape { kind: TavShape.Capsule; radius: 9; height: 34 }
            materials: [darkJoint]
        }
        Model {
            objectName: "foot"
            position: Qt.vector3d(20, -22, 4)
            geometry: TavShape { kind: TavShape.Box; width: 26; height: 10; length: 38; radius: 5 }
            materials: [brushedMetal]
        }
    }
}
