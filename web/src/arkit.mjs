// The 52 face weights in the order the face frame carries them.
export const ARKIT_NAMES = Object.freeze([
  'eyeLookInLeft', 'eyeLookOutLeft', 'eyeLookDownLeft', 'eyeLookUpLeft', 'eyeBlinkLeft', 'eyeSquintLeft', 'eyeWideLeft',
  'eyeLookInRight', 'eyeLookOutRight', 'eyeLookDownRight', 'eyeLookUpRight', 'eyeBlinkRight', 'eyeSquintRight', 'eyeWideRight',
  'browDownLeft', 'browOuterUpLeft', 'browDownRight', 'browOuterUpRight', 'browInnerUp',
  'noseSneerLeft', 'noseSneerRight', 'cheekSquintLeft', 'cheekSquintRight', 'cheekPuff',
  'mouthLeft', 'mouthDimpleLeft', 'mouthFrownLeft', 'mouthLowerDownLeft', 'mouthPressLeft', 'mouthSmileLeft',
  'mouthStretchLeft', 'mouthUpperUpLeft',
  'mouthRight', 'mouthDimpleRight', 'mouthFrownRight', 'mouthLowerDownRight', 'mouthPressRight', 'mouthSmileRight',
  'mouthStretchRight', 'mouthUpperUpRight',
  'mouthClose', 'mouthFunnel', 'mouthPucker', 'mouthRollLower', 'mouthRollUpper', 'mouthShrugLower', 'mouthShrugUpper',
  'jawLeft', 'jawRight', 'jawForward', 'jawOpen', 'tongueOut',
]);
